// libFuzzer target: extracting a package never writes outside its folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "extraction.hpp"

namespace fs = std::filesystem;

namespace {
fs::path racine;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (racine.empty()) {
    std::string modele = (fs::temp_directory_path() / "tilver-fuzz-XXXXXX").string();
    if (mkdtemp(modele.data()) == nullptr) abort();
    racine = modele;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(racine, ec);
    });
  }
  const fs::path dossier = racine / "neuf";
  std::error_code ec;
  fs::create_directory(dossier, ec);
  tilver::maj::LimitesExtraction limites{.octets_max = 1 << 20, .entrees_max = 64};
  (void)tilver::maj::extraire_paquet(std::span(donnees, taille), dossier, limites);
  // Anything beside the folder is an escape.
  for (const auto& e : fs::directory_iterator(racine))
    if (e.path() != dossier) {
      std::fprintf(stderr, "written outside the folder: %s\n", e.path().c_str());
      abort();
    }
  fs::remove_all(dossier, ec);
  return 0;
}
