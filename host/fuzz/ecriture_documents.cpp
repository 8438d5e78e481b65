// Any path, options and bytes for a Documents write, on a real scratch folder: a write
// that succeeds lands below "Documents/TILVER", nothing appears anywhere else, and a
// file larger than the cap is never written.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fichiers.hpp"
#include "permissions.hpp"

namespace fs = std::filesystem;

namespace {

struct Bac {
  fs::path racine;
  fs::path documents;
  Bac() {
    std::string modele = (fs::temp_directory_path() / "tilver-fuzz-ecriture-XXXXXX").string();
    racine = mkdtemp(modele.data());
    documents = racine / "Documents";
  }
};

// Every entry below the folder, links not followed.
std::size_t compter(const fs::path& dossier) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dossier, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  static const Bac bac;
  static const auto portees =
      tilver::verifier_commande(tilver::table_permissions(), "plugin:fs|write_file", {"principale", true, true});
  // "path\noptions\nbytes"; a leading "G" asks for bytes just past the cap.
  std::string_view reste(reinterpret_cast<const char*>(donnees), taille);
  const bool grand = !reste.empty() && reste.front() == 'G';
  if (grand) reste.remove_prefix(1);
  const auto couper = [&reste] {
    const auto fin = reste.find('\n');
    const std::string_view morceau = reste.substr(0, fin);
    reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
    return morceau;
  };
  const std::string_view chemin = couper();
  const std::string_view options = couper();
  const std::string octets = grand ? std::string(tilver::services::TAILLE_MAX_DOCUMENT + 1, 'x') : std::string(reste);

  std::error_code ec;
  fs::remove_all(bac.documents, ec);
  fs::create_directories(bac.documents / "TILVER" / "Notes vocales");
  const auto r = tilver::services::ecrire_document(portees.valeur(), bac.documents.string(), chemin, options, octets);
  if (r && grand) std::abort();
  // Below "TILVER": its folder, and the written file when the write succeeded; nothing else anywhere.
  const std::size_t dessous = compter(bac.documents / "TILVER");
  if (dessous != (r ? 2u : 1u) || compter(bac.racine) != dessous + 2) std::abort();
  return 0;
}
