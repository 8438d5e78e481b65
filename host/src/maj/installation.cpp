#include "installation.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "extraction.hpp"
#include "texte.hpp"

namespace tilver::maj {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPasEnPlace = "Failed to move the new app into place";

bool permission(int e) { return e == EACCES || e == EPERM; }

std::optional<fs::path> dossier_temporaire(const fs::path& parent, const std::string& prefixe, int& err) {
  std::string modele = (parent / (prefixe + "XXXXXX")).string();
  if (mkdtemp(modele.data()) == nullptr) {
    err = errno;
    return std::nullopt;
  }
  return fs::path(modele);
}

// Removes a temporary folder with its contents; a failure only leaves litter beside the install.
void effacer(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Step taken when the install folder is gone: leave the previous version where it can be found.
std::optional<fs::path> ranger_precedente(const fs::path& precedente, const fs::path& installation,
                                          const OperationsFichiers& ops) {
  std::string nom = installation.stem().string() + " (previous version)" + installation.extension().string();
  std::vector<fs::path> places{installation.parent_path() / nom};
  if (const char* home = std::getenv("HOME"); home && *home) places.push_back(fs::path(home) / nom);
  for (const auto& p : places)
    if (!existe(p) && ops.deplacer(precedente, p) == 0) return p;
  return std::nullopt;
}

}  // namespace

OperationsFichiers operations_systeme() {
  return {
      [](const fs::path& a, const fs::path& b) {
        return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
      },
      [](const fs::path& a, const fs::path& b) { return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno; },
  };
}

Resultat<Rien> installer_paquet(std::span<const std::uint8_t> paquet, const fs::path& installation,
                                const std::string& executable, const OperationsFichiers& ops) {
  const fs::path parent = installation.parent_path();
  const std::string nom = installation.filename().string();
  int err = 0;
  auto neuf = dossier_temporaire(parent, "." + nom + "-maj-", err);
  if (!neuf) return Erreur{permission(err) ? kPasEnPlace : texte_systeme(err)};
  auto ancien = dossier_temporaire(parent, "." + nom + "-ancien-", err);
  if (!ancien) {
    effacer(*neuf);
    return Erreur{permission(err) ? kPasEnPlace : texte_systeme(err)};
  }
  bool garder_ancien = false;
  auto finir = [&](Resultat<Rien> r) {
    effacer(*neuf);
    if (!garder_ancien) effacer(*ancien);
    return r;
  };

  if (auto r = extraire_paquet(paquet, *neuf); !r) return finir(r);
  struct stat st{};
  if (::stat((*neuf / executable).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return finir(Erreur{"the update package does not hold the application's executable " + executable});
  if (::chmod(neuf->c_str(), 0755) != 0) return finir(Erreur{texte_systeme(errno)});

  int e = ops.echanger(*neuf, installation);
  if (e == 0) {
    // The old folder now sits at the temporary path, deleted with it.
    ::utimensat(AT_FDCWD, installation.c_str(), nullptr, 0);
    return finir(Rien{});
  }

  const fs::path precedente = *ancien / "current_app";
  int echec_final = e;
  if (!permission(e)) {
    int e1 = ops.deplacer(installation, precedente);
    if (e1 == 0) {
      int e2 = ops.deplacer(*neuf, installation);
      if (e2 == 0) {
        ::utimensat(AT_FDCWD, installation.c_str(), nullptr, 0);
        return finir(Rien{});
      }
      echec_final = e2;
      ops.deplacer(precedente, installation);
    } else {
      echec_final = e1;
    }
  }

  if (!existe(installation) && existe(precedente)) {
    auto laissee = ranger_precedente(precedente, installation, ops);
    fs::path ou = laissee ? *laissee : precedente;
    garder_ancien = !laissee;
    return finir(Erreur{"failed to install the update and to restore the previous app, which was left at " + ou.string()});
  }
  return finir(Erreur{permission(echec_final) ? kPasEnPlace : texte_systeme(echec_final)});
}

}  // namespace tilver::maj
