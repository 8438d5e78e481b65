/*
 * Makes folders, tests for existence and writes files below Documents. Each command resolves its
 * path to a normalized one that the scopes admit, cuts it into steps below Documents, walks down
 * to the parent by descriptor, then acts on the last name relative to that parent. A write fills a
 * locked temporary file beside the target and renames it into place. The clean-up of interrupted
 * writes recognizes leftovers by their name and by a lock it can take, so naming and locking must
 * change together with it.
 */
#include "fichiers.hpp"

#include "texte.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

namespace tilver::services {
namespace {

constexpr const char* kParent = "cannot traverse directory, rewrite the path without the use of `../`";

// Only a step equal to ".." counts; a name such as "a..b" passes.
bool a_une_etape_parente(std::string_view chemin) {
  for (auto e : maj::etapes_chemin(chemin))
    if (e == "..") return true;
  return false;
}

// The absolute path the command names, or the refusal text.
Resultat<std::string> resoudre(const std::vector<Portee>& portees, const std::string& documents,
                               std::string_view chemin, const nlohmann::json& options) {
  // The system calls further on take C strings: a NUL would cut the path short, and the path
  // opened would not be the one checked.
  if (chemin.find('\0') != std::string_view::npos) return Erreur{"forbidden path: " + std::string(chemin)};
  if (a_une_etape_parente(chemin)) return Erreur{kParent};
  std::string absolu;
  if (!chemin.empty() && chemin.front() == '/') {
    // An absolute path needs no `baseDir`, but still has to pass the scope check below.
    absolu = chemin;
  } else {
    // Options that are not an object also give end(), which the next test catches before anything
    // is dereferenced.
    const auto base = options.is_object() ? options.find("baseDir") : options.end();
    // Only the Documents folder is ever granted: another base cannot name an admitted path.
    if (base == options.end() || !base->is_number_integer() || base->get<int>() != DOSSIER_DOCUMENT)
      return Erreur{"forbidden path: " + std::string(chemin)};
    absolu = documents + "/" + std::string(chemin);
  }
  // The scopes are checked on the normalized text, and that same text is returned, so the callers
  // act on exactly what was admitted.
  auto net = normaliser_chemin(absolu);
  if (!net || !chemin_admis(portees, documents, *net)) return Erreur{"forbidden path: " + absolu};
  return *net;
}

// The steps below the Documents folder (only admitted paths reach here, all below it).
std::vector<std::string> sous_documents(const std::string& documents, const std::string& absolu) {
  // The prefix is cut by length, so Documents has to be normalized like the path. With
  // "/d/Documents" (12 characters), "/d/Documents/TILVER/n.txt" leaves the steps "TILVER" and
  // "n.txt"; Documents itself leaves none.
  auto net_docs = normaliser_chemin(documents).value_or(documents);
  std::vector<std::string> es;
  for (auto e : maj::etapes_chemin(std::string_view(absolu).substr(net_docs.size()))) es.emplace_back(e);
  return es;
}

// Sole owner of a descriptor, closed on destruction; -1 means it holds none, as after a move.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  // The swap leaves the old descriptor with the source, whose destructor closes it.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Walks the first `combien` steps down from the Documents folder without following links, making the
// missing folders when asked: a link planted below "TILVER" cannot lead a write elsewhere.
Resultat<Fd> descendre(const std::string& documents, const std::vector<std::string>& es, std::size_t combien,
                       bool creer_manquants) {
  // Documents itself may be a link, as O_NOFOLLOW is absent here; the rule starts with the steps
  // below it.
  Fd courant(::open(documents.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (courant.fd < 0) return Erreur{maj::texte_systeme(errno)};
  for (std::size_t i = 0; i < combien; ++i) {
    const char* nom = es[i].c_str();
    // EEXIST is no failure yet: the openat below decides whether what stands there is a real
    // folder.
    if (creer_manquants && ::mkdirat(courant.fd, nom, 0755) != 0 && errno != EEXIST)
      return Erreur{maj::texte_systeme(errno)};
    Fd suivant(::openat(courant.fd, nom, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A link met as a step is reported like a plain file in the way: not a directory.
    if (suivant.fd < 0) return Erreur{maj::texte_systeme(errno == ELOOP ? ENOTDIR : errno)};
    // The parent's descriptor passes to `suivant` and closes at the end of this turn, so a deep
    // path does not pile up open folders.
    courant = std::move(suivant);
  }
  return courant;
}

// The descriptor carries the lock, so `f` must stay open until the file is renamed or removed.
struct Temporaire {
  Fd f;
  std::string nom;
};

constexpr std::string_view kMarqueTemporaire = ".tilver-";

// ".<target>.tilver-<digits>", as made below.
bool est_temporaire(std::string_view nom) {
  // Searched from the end, since the target's own name may contain the mark. ".n.txt.tilver-42"
  // matches; ".tilver-42" has its mark at 0, hence no target name, and does not.
  const auto marque = nom.rfind(kMarqueTemporaire);
  if (nom.empty() || nom.front() != '.' || marque == std::string_view::npos || marque == 0) return false;
  const auto chiffres = nom.substr(marque + kMarqueTemporaire.size());
  return !chiffres.empty() && chiffres.find_first_not_of("0123456789") == std::string_view::npos;
}

// Held for the time of the write: another instance's clean-up then leaves the file alone.
bool verrouiller(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Created anew (never an existing file, never through a link), without waiting on anything.
Resultat<Temporaire> creer_temporaire(int dossier, const std::string& cible) {
  // Only a name already taken leads to another try; other errors end the loop at once.
  for (int essai = 0; essai < 16; ++essai) {
    // The cut keeps the name within the usual 255-byte limit: 1 + 200 + 8 + at most 10 digits
    // makes 219.
    std::string nom = "." + cible.substr(0, 200) + std::string(kMarqueTemporaire) + std::to_string(g_random_int());
    Fd f(::openat(dossier, nom.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (f.fd >= 0 && verrouiller(f.fd)) return Temporaire{std::move(f), std::move(nom)};
    if (f.fd >= 0) {
      ::unlinkat(dossier, nom.c_str(), 0);
      return Erreur{maj::texte_systeme(errno)};
    }
    if (errno != EEXIST) return Erreur{maj::texte_systeme(errno)};
  }
  return Erreur{maj::texte_systeme(EEXIST)};
}

// write may take fewer bytes than asked: if 4 of 10 go out, the next turn sends 6 from offset 4. A
// call interrupted by a signal is repeated.
Resultat<Rien> tout_ecrire(int fd, std::string_view octets) {
  std::size_t ecrit = 0;
  while (ecrit < octets.size()) {
    const ssize_t n = ::write(fd, octets.data() + ecrit, octets.size() - ecrit);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Erreur{maj::texte_systeme(errno)};
    ecrit += static_cast<std::size_t>(n);
  }
  return Rien{};
}

}  // namespace

Resultat<Rien> faire_dossier(const std::vector<Portee>& portees, const std::string& documents, std::string_view chemin,
                             const nlohmann::json& options) {
  auto absolu = resoudre(portees, documents, chemin, options);
  if (!absolu) return Erreur{absolu.erreur()};
  const auto es = sous_documents(documents, absolu.valeur());
  const auto r = options.is_object() ? options.find("recursive") : options.end();
  // An absent `recursive` counts as false, but one of another type is an error.
  if (r != options.end() && !r->is_boolean()) return Erreur{"invalid args `options.recursive`: expected a boolean"};
  const bool recursif = r != options.end() && r->get<bool>();
  auto echec = [&](const std::string& texte) {
    return Erreur{"failed to create directory at path: " + absolu.valeur() + " with error: " + texte};
  };
  // Past this point there is at least one step, which `es.size() - 1` and `es.back()` rely on.
  if (es.empty()) return Rien{};
  // A fresh account may have no Documents folder yet.
  if (recursif && g_mkdir_with_parents(documents.c_str(), 0755) != 0) return echec(maj::texte_systeme(errno));
  auto parent = descendre(documents, es, es.size() - 1, recursif);
  if (!parent) return echec(parent.erreur());
  if (::mkdirat(parent.valeur().fd, es.back().c_str(), 0755) != 0) {
    // Kept now, because fstatat may overwrite errno. A folder already there counts as success,
    // with or without `recursive`; a file or a link gives the first error.
    int err = errno;
    struct stat st {};
    if (err != EEXIST || ::fstatat(parent.valeur().fd, es.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode))
      return echec(maj::texte_systeme(err));
  }
  return Rien{};
}

// Only a refused path is an error; a parent that cannot be reached or a failed lookup answers
// false.
Resultat<bool> existe_document(const std::vector<Portee>& portees, const std::string& documents,
                               std::string_view chemin, const nlohmann::json& options) {
  auto absolu = resoudre(portees, documents, chemin, options);
  if (!absolu) return Erreur{absolu.erreur()};
  const auto es = sous_documents(documents, absolu.valeur());
  if (es.empty()) return true;
  // Walked like a write: what lies behind a link planted below "TILVER" is not told.
  auto dossier = descendre(documents, es, es.size() - 1, false);
  if (!dossier) return false;
  struct stat st {};
  return ::fstatat(dossier.valeur().fd, es.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Resultat<Rien> ecrire_document(const std::vector<Portee>& portees, const std::string& documents,
                               std::string_view chemin_encode, std::string_view options_json, std::string_view octets) {
  bool donnes = false;
  return ecrire_document(portees, documents, chemin_encode, options_json, octets.size(),
                         [&]() -> Resultat<std::optional<std::string>> {
                           // The first call gives all the bytes, the second ends the stream; empty
                           // content still passes as one empty piece and makes an empty file.
                           if (std::exchange(donnes, true)) return std::optional<std::string>();
                           return std::optional<std::string>(std::string(octets));
                         });
}

Resultat<Rien> ecrire_document(const std::vector<Portee>& portees, const std::string& documents,
                               std::string_view chemin_encode, std::string_view options_json, std::uint64_t taille,
                               const Morceaux& morceaux) {
  // Refused on the announced size, before the disk is touched; the loop below then holds the
  // pieces to that size.
  if (taille > TAILLE_MAX_DOCUMENT) return Erreur{TROP_GRAND};
  const std::string chemin = maj::decoder_pourcent(chemin_encode);
  // Checked after decoding, since "%00" becomes a NUL only then.
  if (chemin.find('\0') != std::string::npos || !maj::est_utf8(chemin))
    return Erreur{"forbidden path: " + std::string(chemin_encode)};
  nlohmann::json options = nlohmann::json::parse(options_json, nullptr, false);
  // Unreadable options count as none: a relative path is then refused for want of `baseDir`.
  if (options.is_discarded()) options = nlohmann::json::object();
  auto absolu = resoudre(portees, documents, chemin, options);
  if (!absolu) return Erreur{absolu.erreur()};
  const auto es = sous_documents(documents, absolu.valeur());
  auto ouvrir = [&](const std::string& texte) {
    return Erreur{"failed to open file at path: " + absolu.valeur() + " with error: " + texte};
  };
  if (es.empty()) return ouvrir(maj::texte_systeme(EISDIR));
  // Missing parents are not made here; the folder has to exist before the write.
  auto dossier = descendre(documents, es, es.size() - 1, false);
  if (!dossier) return ouvrir(dossier.erreur());
  // Borrowed from `dossier`, which has to outlive the rename and the removal below.
  const int d = dossier.valeur().fd;
  const std::string& nom = es.back();
  // What stands there now must be a plain file (or nothing): never a link, a pipe or a device.
  struct stat st {};
  if (::fstatat(d, nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return ouvrir(maj::texte_systeme(ELOOP));
    if (S_ISDIR(st.st_mode)) return ouvrir(maj::texte_systeme(EISDIR));
    if (!S_ISREG(st.st_mode)) return ouvrir("not a regular file");
  } else if (errno != ENOENT) {
    return ouvrir(maj::texte_systeme(errno));
  }
  // A new file beside the target, renamed over it: the write is whole or absent, and replaces the
  // name only, so another name of the same file (a hard link) keeps its content.
  auto temporaire = creer_temporaire(d, nom);
  if (!temporaire) return ouvrir(temporaire.erreur());
  auto& [f, nom_temporaire] = temporaire.valeur();
  Resultat<Rien> ecrit = Rien{};
  // The total is checked before the piece is written: with 10 bytes announced, pieces of 6 and 5
  // reach 11, and the second is never written.
  for (std::uint64_t total = 0; ecrit;) {
    auto morceau = morceaux();
    if (!morceau) ecrit = morceau.echec();
    else if (!morceau.valeur()) break;
    else if ((total += morceau.valeur()->size()) > taille) ecrit = Erreur{"more bytes than announced"};
    else ecrit = tout_ecrire(f.fd, *morceau.valeur());
  }
  // Synced before the rename, so that the target's name does not come to stand for content not yet
  // on disk.
  if (ecrit && ::fsync(f.fd) != 0) ecrit = Erreur{maj::texte_systeme(errno)};
  if (ecrit && ::renameat(d, nom_temporaire.c_str(), d, nom.c_str()) != 0) ecrit = Erreur{maj::texte_systeme(errno)};
  // The target keeps its former content, and only the temporary file goes.
  if (!ecrit) {
    ::unlinkat(d, nom_temporaire.c_str(), 0);
    return Erreur{"failed to write bytes to file at path: " + absolu.valeur() + " with error: " + ecrit.erreur()};
  }
  return Rien{};
}

void effacer_ecritures_interrompues(const std::string& documents) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A missing "TILVER" folder sets `ec`, and the loop does not start.
  for (auto it = fs::recursive_directory_iterator(fs::path(documents) / "TILVER", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The link test is needed as well, because is_regular_file follows links.
    if (!it->is_regular_file(ec) || it->is_symlink(ec) || !est_temporaire(it->path().filename().string())) continue;
    Fd f(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A lock vanishes with the process that held it, so a leftover can be locked here, while a
    // write in progress refuses it and keeps its file.
    if (f.fd >= 0 && verrouiller(f.fd)) ::unlink(it->path().c_str());
  }
}

}  // namespace tilver::services
