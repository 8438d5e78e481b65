#include "installation.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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

std::string prefixe(const fs::path& installation, const std::string& role) {
  return "." + installation.filename().string() + "-" + role + "-";
}

// Held by its creator: a second lock fails at once.
bool verrouiller(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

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

constexpr const char* kPrecedente = "current_app";
const char* const kRoles[] = {"maj", "ancien", "paquet"};

}  // namespace

Temporaire::~Temporaire() {
  if (!garder && !chemin.empty()) {
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
  if (fd >= 0) ::close(fd);
}

Resultat<Temporaire> dossier_temporaire(const fs::path& installation, const std::string& role) {
  std::string modele = (installation.parent_path() / (prefixe(installation, role) + "XXXXXX")).string();
  if (mkdtemp(modele.data()) == nullptr) return Erreur{std::to_string(errno)};
  Temporaire t(modele, ::open(modele.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (t.fd < 0 || !verrouiller(t.fd)) return Erreur{std::to_string(errno)};
  return t;
}

Resultat<Temporaire> fichier_temporaire(const fs::path& installation, const std::string& role) {
  std::string modele = (installation.parent_path() / (prefixe(installation, role) + "XXXXXX")).string();
  const int fd = mkostemp(modele.data(), O_CLOEXEC);
  if (fd < 0) return Erreur{std::to_string(errno)};
  Temporaire t(modele, fd);
  if (!verrouiller(t.fd)) return Erreur{std::to_string(errno)};
  return t;
}

void nettoyer_restes(const fs::path& installation) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(installation.parent_path(), ec)) {
    const std::string nom = e.path().filename().string();
    bool reste = false;
    for (const char* role : kRoles) {
      const std::string debut = prefixe(installation, role);
      reste = reste || (nom.size() == debut.size() + 6 && nom.rfind(debut, 0) == 0);
    }
    if (!reste || e.is_symlink(ec)) continue;
    // The previous version a failed restore named in its error stays where it was said to be.
    if (e.is_directory(ec) && fs::exists(e.path() / kPrecedente, ec)) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    const bool libre = verrouiller(fd);
    if (libre) fs::remove_all(e.path(), ec);
    ::close(fd);
  }
}

OperationsFichiers operations_systeme() {
  return {
      [](const fs::path& a, const fs::path& b) {
        return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
      },
      [](const fs::path& a, const fs::path& b) { return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno; },
  };
}

Resultat<Rien> installer_paquet(std::span<const std::uint8_t> paquet, const fs::path& installation,
                                const std::vector<std::string>& executables, const OperationsFichiers& ops) {
  const auto echec_systeme = [](const std::string& err) {
    const int e = std::stoi(err);
    return Erreur{permission(e) ? kPasEnPlace : texte_systeme(e)};
  };
  auto neuf_cree = dossier_temporaire(installation, "maj");
  if (!neuf_cree) return echec_systeme(neuf_cree.erreur());
  auto ancien_cree = dossier_temporaire(installation, "ancien");
  if (!ancien_cree) return echec_systeme(ancien_cree.erreur());
  const fs::path neuf = neuf_cree.valeur().chemin;
  Temporaire& ancien = ancien_cree.valeur();

  // Nothing is swapped before the new version is whole: any entry that failed fails here.
  if (auto r = extraire_paquet(paquet, neuf); !r) return r;
  struct stat st {};
  for (const std::string& executable : executables)
    if (::stat((neuf / executable).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Erreur{"the update package does not hold the application's executable " + executable};
  if (::chmod(neuf.c_str(), 0755) != 0) return Erreur{texte_systeme(errno)};

  int e = ops.echanger(neuf, installation);
  if (e == 0) {
    // The old folder now sits at the temporary path, deleted with it.
    ::utimensat(AT_FDCWD, installation.c_str(), nullptr, 0);
    return Rien{};
  }

  const fs::path precedente = ancien.chemin / kPrecedente;
  int echec_final = e;
  if (!permission(e)) {
    int e1 = ops.deplacer(installation, precedente);
    if (e1 == 0) {
      int e2 = ops.deplacer(neuf, installation);
      if (e2 == 0) {
        ::utimensat(AT_FDCWD, installation.c_str(), nullptr, 0);
        return Rien{};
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
    ancien.garder = !laissee;
    return Erreur{"failed to install the update and to restore the previous app, which was left at " + ou.string()};
  }
  return Erreur{permission(echec_final) ? kPasEnPlace : texte_systeme(echec_final)};
}

}  // namespace tilver::maj
