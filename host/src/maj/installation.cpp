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

// One of the temporary names of that role beside the install folder.
bool nom_du_role(const std::string& nom, const fs::path& installation, const std::string& role) {
  const std::string debut = prefixe(installation, role);
  return nom.size() == debut.size() + 6 && nom.rfind(debut, 0) == 0;
}

bool tient_les_executables(const fs::path& dossier, const std::vector<std::string>& executables,
                           std::string* manquant = nullptr) {
  struct stat st {};
  for (const std::string& executable : executables)
    if (::stat((dossier / executable).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (manquant) *manquant = executable;
      return false;
    }
  return true;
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
// Beside the previous version, before the moves: the name of the new folder that goes in its
// place, so that a start after a kill between the two moves knows which one to finish with.
constexpr const char* kNouvelle = "new_app";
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
    for (const char* role : kRoles) reste = reste || nom_du_role(nom, installation, role);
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

namespace {

// One swap left half done by a process that died, its folder `ancien` locked by this one.
void reprendre(const fs::path& ancien, const fs::path& installation, const std::vector<std::string>& executables,
               const OperationsFichiers& ops) {
  std::error_code ec;
  const fs::path nom_neuf = fs::read_symlink(ancien / kNouvelle, ec);
  const bool nomme = !ec && nom_du_role(nom_neuf.string(), installation, "maj");
  const fs::path neuf = installation.parent_path() / nom_neuf;
  const char* fait = nullptr;
  if (existe(installation)) {
    // Both moves were made, the clean-up was not: the previous version is no longer needed.
    if (!nomme || existe(neuf)) return;
    fait = "finished before its clean-up";
  } else if (nomme && tient_les_executables(neuf, executables) && ops.deplacer(neuf, installation) == 0) {
    fait = "finished with the new version";
  } else if (ops.deplacer(ancien / kPrecedente, installation) == 0) {
    fait = "undone, the previous version back in place";
  } else {
    std::fprintf(stderr, "tilver: an interrupted update could not be put right; the previous version is in %s\n",
                 (ancien / kPrecedente).c_str());
    return;
  }
  if (const int v = ops.vider_dossier(installation.parent_path()); v != 0)
    std::fprintf(stderr, "tilver: the install folder's parent was not flushed: %s\n", std::strerror(v));
  fs::remove_all(ancien, ec);
  std::fprintf(stderr, "tilver: an interrupted update was %s\n", fait);
}

}  // namespace

void reprendre_echange(const fs::path& installation, const std::vector<std::string>& executables,
                       const OperationsFichiers& ops) {
  std::error_code ec;
  std::vector<fs::path> anciens;
  for (const auto& e : fs::directory_iterator(installation.parent_path(), ec))
    if (nom_du_role(e.path().filename().string(), installation, "ancien") && !e.is_symlink(ec) &&
        existe(e.path() / kPrecedente))
      anciens.push_back(e.path());
  for (const fs::path& ancien : anciens) {
    // Locked, it is another instance's swap under way.
    const int fd = ::open(ancien.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (verrouiller(fd)) reprendre(ancien, installation, executables, ops);
    ::close(fd);
  }
}

fs::path installation_de(const fs::path& dossier) {
  // The install folder a temporary name of that role belongs to, or nothing.
  const auto de = [](const fs::path& temporaire, const std::string& role) -> std::optional<fs::path> {
    const std::string nom = temporaire.filename().string();
    const std::size_t fin = role.size() + 2 + 6;  // "-" + role + "-XXXXXX"
    if (nom.size() <= fin + 1 || nom[0] != '.') return std::nullopt;
    const fs::path installation = temporaire.parent_path() / nom.substr(1, nom.size() - 1 - fin);
    if (!nom_du_role(nom, installation, role)) return std::nullopt;
    return installation;
  };
  // Started from the new version not moved in yet, or from the previous one kept aside.
  if (auto i = de(dossier, "maj")) return *i;
  if (dossier.filename() == kPrecedente)
    if (auto i = de(dossier.parent_path(), "ancien")) return *i;
  return dossier;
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
  if (std::string manquant; !tient_les_executables(neuf, executables, &manquant))
    return Erreur{"the update package does not hold the application's executable " + manquant};
  if (::chmod(neuf.c_str(), 0755) != 0) return echec_systeme(erreur_systeme(errno));
  // On the disk before it goes live: a power cut after the swap finds whole files, never truncated ones.
  if (const int v = ops.vider_arborescence(neuf); v != 0) return echec_systeme(erreur_systeme(v));

  int e = ops.echanger(neuf, installation);
  if (e == 0) return en_place(installation, ops);

  const fs::path precedente = ancien.chemin / kPrecedente;
  int echec_final = e;
  if (!permission(e)) {
    // Without it a start after a kill puts the previous version back, which is whole too.
    std::error_code ec;
    fs::create_symlink(neuf.filename(), ancien.chemin / kNouvelle, ec);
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
