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

// A failure of the system as the page reads it: missing permission is the fixed text.
Erreur echec_systeme(const Erreur& e) {
  if (e.code && permission(*e.code)) return Erreur{kPasEnPlace, e.code};
  return texte_disque(e);
}

// The swap is whole: its folder's new names go to the disk too, then the folder is touched so
// that the system notices the change.
Resultat<Rien> en_place(const fs::path& installation, const OperationsFichiers& ops) {
  if (const int v = ops.vider_dossier(installation.parent_path()); v != 0)
    std::fprintf(stderr, "tilver: the install folder's parent was not flushed: %s\n", std::strerror(v));
  ::utimensat(AT_FDCWD, installation.c_str(), nullptr, 0);
  return Rien{};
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
  if (mkdtemp(modele.data()) == nullptr) return erreur_systeme(errno);
  Temporaire t(modele, ::open(modele.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (t.fd < 0 || !verrouiller(t.fd)) return erreur_systeme(errno);
  return t;
}

Resultat<Temporaire> fichier_temporaire(const fs::path& installation, const std::string& role) {
  std::string modele = (installation.parent_path() / (prefixe(installation, role) + "XXXXXX")).string();
  const int fd = mkostemp(modele.data(), O_CLOEXEC);
  if (fd < 0) return erreur_systeme(errno);
  Temporaire t(modele, fd);
  if (!verrouiller(t.fd)) return erreur_systeme(errno);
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

Resultat<Rien> installer_paquet(std::span<const std::uint8_t> paquet, const fs::path& installation,
                                const std::vector<std::string>& executables, const OperationsFichiers& ops) {
  auto neuf_cree = dossier_temporaire(installation, "maj");
  if (!neuf_cree) return echec_systeme(neuf_cree.echec());
  auto ancien_cree = dossier_temporaire(installation, "ancien");
  if (!ancien_cree) return echec_systeme(ancien_cree.echec());
  const fs::path neuf = neuf_cree.valeur().chemin;
  Temporaire& ancien = ancien_cree.valeur();

  // Nothing is swapped before the new version is whole: any entry that failed fails here.
  if (auto r = extraire_paquet(paquet, neuf); !r) return r;
  struct stat st {};
  for (const std::string& executable : executables)
    if (::stat((neuf / executable).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Erreur{"the update package does not hold the application's executable " + executable};
  if (::chmod(neuf.c_str(), 0755) != 0) return echec_systeme(erreur_systeme(errno));
  // On the disk before it goes live: a power cut after the swap finds whole files, never truncated ones.
  if (const int v = ops.vider_arborescence(neuf); v != 0) return echec_systeme(erreur_systeme(v));

  int e = ops.echanger(neuf, installation);
  if (e == 0) return en_place(installation, ops);

  const fs::path precedente = ancien.chemin / kPrecedente;
  int echec_final = e;
  if (!permission(e)) {
    int e1 = ops.deplacer(installation, precedente);
    if (e1 == 0) {
      int e2 = ops.deplacer(neuf, installation);
      if (e2 == 0) return en_place(installation, ops);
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
  return echec_systeme(erreur_systeme(echec_final));
}

}  // namespace tilver::maj
