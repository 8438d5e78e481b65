#include "installation.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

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

// A failure of the system as the page reads it: missing permission is the fixed text.
Erreur echec_systeme(const Erreur& e) {
  if (e.code && permission(*e.code)) return Erreur{kPasEnPlace, e.code};
  return texte_disque(e);
}

// The swap is whole: the names it changed in `dossier` go to the disk too, then the install folder
// is touched so that the system notices the change.
Resultat<Rien> en_place(const fs::path& dossier, const fs::path& installation, const OperationsFichiers& ops) {
  if (const int v = ops.vider_dossier(dossier); v != 0)
    std::fprintf(stderr, "tilver: the install folder was not flushed: %s\n", std::strerror(v));
  ::utimensat(AT_FDCWD, installation.c_str(), nullptr, 0);
  return Rien{};
}

// What an earlier version's swap by two moves left beside the install folder: the previous version
// kept aside, and the name of the new folder that was to go in its place.
constexpr const char* kPrecedente = "current_app";
constexpr const char* kNouvelle = "new_app";
const char* const kRoles[] = {"maj", "ancien", "paquet", "liens"};

// Where the system cannot exchange two folders, the install folder keeps its path but holds its
// version in a folder of its own that this link names; each executable there is a link through it,
// so that one rename of the link moves every path that starts the app from one whole version to the next.
constexpr const char* kActuelle = "actuelle";
constexpr std::string_view kVersion = "version-";

bool est_version(const std::string& nom) { return nom.size() == kVersion.size() + 6 && nom.rfind(kVersion, 0) == 0; }

bool par_liens(const fs::path& installation) {
  std::error_code ec;
  return fs::is_symlink(installation / kActuelle, ec);
}

// The version folder the link names ("" when none does).
std::string version_nommee(const fs::path& installation) {
  std::error_code ec;
  const fs::path cible = fs::read_symlink(installation / kActuelle, ec);
  return ec ? std::string() : cible.string();
}

std::string cible_executable(const std::string& executable) { return std::string(kActuelle) + "/" + executable; }

bool lien_vers(const fs::path& chemin, const std::string& cible) {
  std::error_code ec;
  return fs::is_symlink(chemin, ec) && fs::read_symlink(chemin, ec) == cible && !ec;
}

}  // namespace

Temporaire::~Temporaire() {
  if (!garder && !chemin.empty()) {
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
  if (fd >= 0) ::close(fd);
}

namespace {

// A fresh folder from the model ("…XXXXXX"), locked from the start.
Resultat<Temporaire> dossier_verrouille(std::string modele) {
  if (mkdtemp(modele.data()) == nullptr) return erreur_systeme(errno);
  Temporaire t(modele, ::open(modele.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (t.fd < 0 || !verrouiller(t.fd)) return erreur_systeme(errno);
  return t;
}

}  // namespace

Resultat<Temporaire> dossier_temporaire(const fs::path& installation, const std::string& role) {
  return dossier_verrouille((installation.parent_path() / (prefixe(installation, role) + "XXXXXX")).string());
}

Resultat<Temporaire> fichier_temporaire(const fs::path& installation, const std::string& role) {
  std::string modele = (installation.parent_path() / (prefixe(installation, role) + "XXXXXX")).string();
  const int fd = mkostemp(modele.data(), O_CLOEXEC);
  if (fd < 0) return erreur_systeme(errno);
  Temporaire t(modele, fd);
  if (!verrouiller(t.fd)) return erreur_systeme(errno);
  return t;
}

namespace {

// A folder for a version inside the install folder, locked until it is named or given up.
Resultat<Temporaire> dossier_version(const fs::path& installation) {
  return dossier_verrouille((installation / (std::string(kVersion) + "XXXXXX")).string());
}

// Puts at `destination` a link to `cible`, made in the scratch folder `liens` and renamed over
// whatever stands there: the path names the old thing or the new one, never nothing.
int poser_lien(const fs::path& liens, const std::string& cible, const fs::path& destination,
               const OperationsFichiers& ops) {
  const fs::path brouillon = liens / destination.filename();
  ::unlink(brouillon.c_str());
  if (::symlink(cible.c_str(), brouillon.c_str()) != 0) return errno;
  return ops.deplacer(brouillon, destination);
}

// Each executable the named version holds becomes a link through the install folder's link.
int lier_executables(const fs::path& installation, const std::vector<std::string>& executables, const fs::path& liens,
                     const OperationsFichiers& ops) {
  for (const std::string& executable : executables) {
    const fs::path chemin = installation / executable;
    if (lien_vers(chemin, cible_executable(executable)) || !existe(installation / kActuelle / executable)) continue;
    if (const int e = poser_lien(liens, cible_executable(executable), chemin, ops); e != 0) return e;
  }
  return 0;
}

// A copy of an entry of the version in place: hard links to the same files, or copies where the
// file system has none.
int copier(const fs::path& de, const fs::path& vers) {
  using o = fs::copy_options;
  std::error_code ec;
  fs::copy(de, vers, o::recursive | o::copy_symlinks | o::create_hard_links, ec);
  if (!ec) return 0;
  fs::remove_all(vers, ec);
  ec.clear();
  fs::copy(de, vers, o::recursive | o::copy_symlinks, ec);
  return ec ? ec.value() : 0;
}

// The install folder that holds its version itself goes by links to that same version: every path
// starts the same files at every step, since the folder of the link holds links to them.
Resultat<Rien> passer_aux_liens(const fs::path& installation, const std::vector<std::string>& executables,
                                const fs::path& liens, const OperationsFichiers& ops) {
  auto cree = dossier_version(installation);
  if (!cree) return cree.echec();
  Temporaire& courante = cree.valeur();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(installation, ec)) {
    const std::string nom = e.path().filename().string();
    if (nom == kActuelle || est_version(nom)) continue;
    if (const int c = copier(e.path(), courante.chemin / nom); c != 0) return erreur_systeme(c);
  }
  if (ec) return erreur_systeme(ec.value());
  // Readable by all, as the install folder was and as the new version will be.
  if (::chmod(courante.chemin.c_str(), 0755) != 0) return erreur_systeme(errno);
  if (const int v = ops.vider_arborescence(courante.chemin); v != 0) return erreur_systeme(v);
  const int e = poser_lien(liens, courante.chemin.filename().string(), installation / kActuelle, ops);
  if (e != 0) return erreur_systeme(e);
  courante.garder = true;
  if (const int l = lier_executables(installation, executables, liens, ops); l != 0) return erreur_systeme(l);
  return Rien{};
}

// Removes the version folders the link does not name (all of them where there is no link yet), but
// those a swap under way holds.
void retirer_versions(const fs::path& installation) {
  std::error_code ec;
  // A link that names nothing whole: no version is known to be spare.
  if (par_liens(installation) && !fs::is_directory(installation / kActuelle, ec)) return;
  for (const auto& e : fs::directory_iterator(installation, ec)) {
    const std::string nom = e.path().filename().string();
    if (!est_version(nom) || nom == version_nommee(installation)) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Read again once locked: a swap names its new version before it lets go of it.
    if (verrouiller(fd) && nom != version_nommee(installation)) fs::remove_all(e.path(), ec);
    ::close(fd);
  }
}

// Once every executable goes through the link, what the folder held of its version before is spare.
void retirer_ancien_contenu(const fs::path& installation, const std::vector<std::string>& executables) {
  for (const std::string& executable : executables)
    if (existe(installation / executable) && !lien_vers(installation / executable, cible_executable(executable)))
      return;
  std::error_code ec;
  std::vector<fs::path> restes;
  for (const auto& e : fs::directory_iterator(installation, ec)) {
    const std::string nom = e.path().filename().string();
    if (nom == kActuelle || est_version(nom) ||
        std::find(executables.begin(), executables.end(), nom) != executables.end())
      continue;
    restes.push_back(e.path());
  }
  for (const fs::path& r : restes) fs::remove_all(r, ec);
}

// A start, or the swap itself once done: the links a kill left unmade are made, then what no path
// reaches any more goes.
void finir_les_liens(const fs::path& installation, const std::vector<std::string>& executables,
                     const OperationsFichiers& ops) {
  if (!par_liens(installation)) return;
  const bool a_lier = std::any_of(executables.begin(), executables.end(), [&](const std::string& executable) {
    return !lien_vers(installation / executable, cible_executable(executable));
  });
  if (a_lier && tient_les_executables(installation / kActuelle, executables)) {
    if (auto liens = dossier_temporaire(installation, "liens"))
      if (const int e = lier_executables(installation, executables, liens.valeur().chemin, ops); e != 0)
        std::fprintf(stderr, "tilver: an executable could not be linked to the installed version: %s\n",
                     std::strerror(e));
  }
  retirer_ancien_contenu(installation, executables);
  retirer_versions(installation);
}

// The new version checked and on the disk before anything points to it.
Resultat<Rien> preparer_version(std::span<const std::uint8_t> paquet, const fs::path& dossier,
                                const std::vector<std::string>& executables, const OperationsFichiers& ops) {
  if (auto r = extraire_paquet(paquet, dossier); !r) return r;
  if (std::string manquant; !tient_les_executables(dossier, executables, &manquant))
    return Erreur{"the update package does not hold the application's executable " + manquant};
  if (::chmod(dossier.c_str(), 0755) != 0) return echec_systeme(erreur_systeme(errno));
  // On the disk before it goes live: a power cut after the swap finds whole files, never truncated ones.
  if (const int v = ops.vider_arborescence(dossier); v != 0) return echec_systeme(erreur_systeme(v));
  return Rien{};
}

// The swap by the link: the new version in a folder of the install folder, then one rename of the
// link. A failure before it leaves every path on the version in place.
Resultat<Rien> installer_par_liens(std::span<const std::uint8_t> paquet, const fs::path& installation,
                                   const std::vector<std::string>& executables, const OperationsFichiers& ops) {
  auto liens = dossier_temporaire(installation, "liens");
  if (!liens) return echec_systeme(liens.echec());
  auto cree = dossier_version(installation);
  if (!cree) return echec_systeme(cree.echec());
  Temporaire& neuve = cree.valeur();
  if (auto r = preparer_version(paquet, neuve.chemin, executables, ops); !r) return r;
  if (!par_liens(installation))
    if (auto r = passer_aux_liens(installation, executables, liens.valeur().chemin, ops); !r)
      return echec_systeme(r.echec());
  // The new names in the install folder on the disk before the link names the new version.
  if (const int v = ops.vider_dossier(installation); v != 0) return echec_systeme(erreur_systeme(v));
  const int e = poser_lien(liens.valeur().chemin, neuve.chemin.filename().string(), installation / kActuelle, ops);
  if (e != 0) return echec_systeme(erreur_systeme(e));
  neuve.garder = true;
  auto fait = en_place(installation, installation, ops);
  finir_les_liens(installation, executables, ops);
  return fait;
}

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
  finir_les_liens(installation, executables, ops);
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
  retirer_versions(installation);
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
  // Started through the install folder's link, from the new version not moved in yet, or from the
  // previous one kept aside.
  if (est_version(dossier.filename().string())) return dossier.parent_path();
  if (auto i = de(dossier, "maj")) return *i;
  if (dossier.filename() == kPrecedente)
    if (auto i = de(dossier.parent_path(), "ancien")) return *i;
  return dossier;
}

Resultat<Rien> installer_paquet(std::span<const std::uint8_t> paquet, const fs::path& installation,
                                const std::vector<std::string>& executables, const OperationsFichiers& ops) {
  if (par_liens(installation)) return installer_par_liens(paquet, installation, executables, ops);
  {
    auto neuf_cree = dossier_temporaire(installation, "maj");
    if (!neuf_cree) return echec_systeme(neuf_cree.echec());
    // Nothing is swapped before the new version is whole: any entry that failed fails here.
    if (auto r = preparer_version(paquet, neuf_cree.valeur().chemin, executables, ops); !r) return r;
    // Once swapped, the previous version sits in the temporary folder and goes with it.
    const int e = ops.echanger(neuf_cree.valeur().chemin, installation);
    if (e == 0) return en_place(installation.parent_path(), installation, ops);
    if (permission(e)) return echec_systeme(erreur_systeme(e));
  }
  // No exchange on this file system: the install folder goes by a link that one rename moves.
  return installer_par_liens(paquet, installation, executables, ops);
}

}  // namespace tilver::maj
