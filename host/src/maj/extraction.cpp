#include "extraction.hpp"

#include "texte.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tilver::maj {
namespace {

struct FermerLecture {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct FermerEcriture {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Lecture = std::unique_ptr<archive, FermerLecture>;
using Ecriture = std::unique_ptr<archive, FermerEcriture>;

// The entry's path relative to the folder, or nothing when it would leave it.
std::optional<std::string> chemin_interieur(const char* brut) {
  if (brut == nullptr) return std::nullopt;
  std::string_view s(brut);
  if (s.empty() || s.front() == '/') return std::nullopt;
  std::string rel;
  for (auto c : etapes_chemin(s)) {
    if (c == "..") return std::nullopt;
    if (!rel.empty()) rel += '/';
    rel += c;
  }
  return rel;
}

// A link target stays inside when it is relative, its ".." steps all lead and never climb above
// the folder; every later name is either real or itself a checked link.
bool cible_interieure(std::string_view rel_lien, std::string_view cible) {
  if (cible.empty() || cible.front() == '/') return false;
  auto profondeur = static_cast<long>(etapes_chemin(rel_lien).size()) - 1;
  bool descendu = false;
  for (auto c : etapes_chemin(cible)) {
    if (c == "..") {
      if (descendu || --profondeur < 0) return false;
    } else {
      descendu = true;
    }
  }
  return true;
}

// Whether a step above the entry is a link extracted earlier: the link checks count steps from real folders.
bool sous_un_lien(const std::string& rel, const std::set<std::string>& liens) {
  for (auto pos = rel.find('/'); pos != std::string::npos; pos = rel.find('/', pos + 1))
    if (liens.count(rel.substr(0, pos))) return true;
  return false;
}

// The archive reader's text; when the system refused a write, its reason and number beside it.
Erreur echec_archive(archive* a, const char* defaut) {
  const char* e = archive_error_string(a);
  std::string texte = e ? e : defaut;
  const int code = archive_errno(a);
  // The reader's own kinds of failure (a damaged archive, a misuse) come as these numbers.
  if (code <= 0 || code == EILSEQ || code == EINVAL) return Erreur{texte};
  return texte_disque(Erreur{texte + ": " + texte_systeme(code), code});
}

}  // namespace

Resultat<Rien> extraire_paquet(std::span<const std::uint8_t> paquet, const std::filesystem::path& dossier,
                               const LimitesExtraction& limites) {
  if (paquet.size() < 2 || paquet[0] != 0x1f || paquet[1] != 0x8b) return Erreur{"invalid gzip header"};

  Lecture lecture(archive_read_new());
  Ecriture disque(archive_write_disk_new());
  if (!lecture || !disque) return Erreur{"out of memory"};
  archive_read_support_filter_gzip(lecture.get());
  archive_read_support_format_tar(lecture.get());
  archive_write_disk_set_options(disque.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK);
  if (archive_read_open_memory(lecture.get(), paquet.data(), paquet.size()) != ARCHIVE_OK)
    return echec_archive(lecture.get(), "cannot read the update package");

  // Entries are written at full paths: the folder's own path must hold no link for the link checks.
  std::error_code ec;
  const std::string base = std::filesystem::canonical(dossier, ec).string();
  if (ec) return Erreur{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  std::uint64_t total = 0;
  std::uint64_t entrees = 0;
  std::set<std::string> liens;
  for (;;) {
    archive_entry* entree = nullptr;
    int r = archive_read_next_header(lecture.get(), &entree);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return echec_archive(lecture.get(), "archive header checksum mismatch");
    if (++entrees > limites.entrees_max) return Erreur{"the update package holds too many entries"};

    const char* brut = archive_entry_pathname(entree);
    auto rel = chemin_interieur(brut);
    if (!rel) return Erreur{std::string("the update package holds a path outside its folder: ") + (brut ? brut : "")};
    if (rel->empty()) continue;  // the folder itself

    if (sous_un_lien(*rel, liens)) return Erreur{"the update package writes through a link: " + *rel};
    auto type = archive_entry_filetype(entree);
    const char* lien_dur = archive_entry_hardlink(entree);
    if (lien_dur != nullptr) {
      auto cible = chemin_interieur(lien_dur);
      if (!cible || cible->empty()) return Erreur{"the update package holds a link outside its folder: " + *rel};
      // A hard link to a symbolic link would be a second link that no check has seen.
      if (liens.count(*cible) || sous_un_lien(*cible, liens))
        return Erreur{"the update package holds a hard link to a link: " + *rel};
      archive_entry_set_hardlink(entree, (base + "/" + *cible).c_str());
    } else if (type == AE_IFLNK) {
      const char* cible = archive_entry_symlink(entree);
      if (cible == nullptr || !cible_interieure(*rel, cible))
        return Erreur{"the update package holds a link outside its folder: " + *rel};
      liens.insert(*rel);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return Erreur{"the update package holds a special file: " + *rel};
    }

    if (archive_entry_size_is_set(entree)) {
      auto taille = archive_entry_size(entree);
      if (taille < 0 || (total += static_cast<std::uint64_t>(taille)) > limites.octets_max)
        return Erreur{"the update package unpacks to more than allowed"};
    }

    if (type != AE_IFLNK) liens.erase(*rel);
    archive_entry_set_pathname(entree, (base + "/" + *rel).c_str());
    archive_entry_set_perm(entree, archive_entry_perm(entree) & 0777);
    // A warning here may be an entry that could not be created at all: the install is whole or nothing.
    r = archive_read_extract2(lecture.get(), entree, disque.get());
    if (r != ARCHIVE_OK)
      return echec_archive(archive_error_string(lecture.get()) != nullptr ? lecture.get() : disque.get(),
                           "cannot extract the update package");
  }
  if (archive_write_close(disque.get()) != ARCHIVE_OK) return echec_archive(disque.get(), "cannot finish extraction");
  return liens_en_place(base);
}

Resultat<Rien> liens_en_place(const std::filesystem::path& dossier) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::canonical(dossier, ec);
  if (ec) return Erreur{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  const auto dedans = [&base](const fs::path& p) {
    const auto [fin_base, fin_p] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
    return fin_base == base.end() && fin_p != p.end();
  };
  // Names of each multiply-linked file found inside: all its names must be there.
  std::map<std::pair<dev_t, ino_t>, std::pair<nlink_t, nlink_t>> noms;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    const auto rel = p.lexically_relative(base).string();
    if (it->is_symlink(ec)) {
      // Where the link really lands, through every link on the way.
      const fs::path arrivee = fs::weakly_canonical(p, ec);
      if (ec || !dedans(arrivee)) return Erreur{"the update package holds a link outside its folder: " + rel};
      continue;
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return Erreur{texte_systeme(errno)};
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      auto& [trouves, total] = noms[{st.st_dev, st.st_ino}];
      ++trouves;
      total = st.st_nlink;
    }
  }
  if (ec) return Erreur{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  for (const auto& [fichier, compte] : noms)
    if (compte.first != compte.second) return Erreur{"the update package holds a hard link outside its folder"};
  return Rien{};
}

}  // namespace tilver::maj
