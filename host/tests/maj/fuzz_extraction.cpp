// libFuzzer target: the input is a tar archive, which the target compresses itself so that
// mutations reach the tar reader; extracting never puts anything outside the folder.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

#include "extraction.hpp"

namespace fs = std::filesystem;

namespace {

fs::path racine;

// The tar bytes as the gzip stream of a package.
std::vector<std::uint8_t> en_gzip(const std::uint8_t* donnees, std::size_t taille) {
  std::vector<std::uint8_t> sortie(taille + taille / 2 + 1024);
  std::size_t utilise = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_raw(a);
  archive_write_open_memory(a, sortie.data(), sortie.size(), &utilise);
  archive_entry* e = archive_entry_new();
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_pathname(e, "paquet");
  archive_write_header(a, e);
  archive_write_data(a, donnees, taille);
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  sortie.resize(utilise);
  return sortie;
}

[[noreturn]] void fuite(const fs::path& p, const char* comment) {
  std::fprintf(stderr, "%s: %s\n", comment, p.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (racine.empty()) {
    std::string modele = (fs::temp_directory_path() / "tilver-fuzz-XXXXXX").string();
    if (mkdtemp(modele.data()) == nullptr) abort();
    racine = fs::canonical(modele);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(racine, ec);
    });
  }
  const fs::path dossier = racine / "neuf";
  std::error_code ec;
  fs::create_directory(dossier, ec);
  const auto paquet = en_gzip(donnees, taille);
  tilver::maj::LimitesExtraction limites{.octets_max = 1 << 20, .entrees_max = 64};
  const bool extrait = tilver::maj::extraire_paquet(paquet, dossier, limites).ok();

  // Nothing beside the folder; and once a package is accepted, every path below it, links
  // followed to their real location, is still inside.
  for (const auto& e : fs::directory_iterator(racine))
    if (e.path() != dossier) fuite(e.path(), "written outside the folder");
  if (extrait) {
    for (auto it = fs::recursive_directory_iterator(dossier, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path reel = fs::weakly_canonical(it->path(), ec);
      if (ec) fuite(it->path(), "cannot resolve");
      const auto rel = reel.lexically_relative(dossier);
      if (rel.empty() || *rel.begin() == "..") fuite(it->path(), "accepted a path that lands outside the folder");
    }
  }
  fs::remove_all(dossier, ec);
  return 0;
}
