// Any path or address against the Documents and opener scopes: whatever is admitted
// stays below "Documents/TILVER", or is an address of an allowed form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "permissions.hpp"

namespace {

const std::string DOCUMENTS = "/home/p/Documents";

// Tries the path against each command's own scopes. A refusal proves nothing and moves on; an
// admitted path must normalise to "TILVER" or below, or the run aborts.
void verifier_chemin(const tilver::TablePermissions& t, std::string_view chemin) {
  for (const char* commande : {"plugin:fs|mkdir", "plugin:fs|write_file", "plugin:fs|exists"}) {
    const auto portees = tilver::verifier_commande(t, commande, {"principale", true, true});
    if (!portees || !tilver::chemin_admis(portees.valeur(), DOCUMENTS, chemin)) continue;
    const auto net = tilver::normaliser_chemin(chemin);
    if (!net) std::abort();
    const std::string racine = DOCUMENTS + "/TILVER";
    if (net->compare(0, racine.size(), racine) != 0) std::abort();
    // The prefix test alone would let "/home/p/Documents/TILVERx" through; the next character must
    // be a slash, unless the path is the folder itself.
    if (net->size() > racine.size() && (*net)[racine.size()] != '/') std::abort();
    if (net->find("/../") != std::string::npos || net->ends_with("/..")) std::abort();
  }
}

// Aborts when an admitted address has none of the expected forms.
void verifier_adresse(const tilver::TablePermissions& t, std::string_view adresse) {
  const auto portees = tilver::verifier_commande(t, "plugin:opener|open_url", {"principale", true, true});
  if (!tilver::adresse_admise(portees.valeur(), adresse)) return;
  if (adresse.starts_with("https://") || adresse.starts_with("mailto:") || adresse.starts_with("tel:")) return;
  for (std::string_view hote : {"http://127.0.0.1:", "http://localhost:"}) {
    if (!adresse.starts_with(hote)) continue;
    const std::string_view reste = adresse.substr(hote.size());
    const std::string_view port = reste.substr(0, reste.find_first_of("/?#"));
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
    return;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  // Built on the first input and reused by the later ones.
  static const tilver::TablePermissions table = tilver::table_permissions();
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  verifier_chemin(table, texte);
  // Prefixing the folder makes an input such as "TILVER/../x" exercise the scope check from inside
  // Documents.
  verifier_chemin(table, DOCUMENTS + "/" + std::string(texte));
  verifier_adresse(table, texte);
  return 0;
}
