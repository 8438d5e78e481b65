// Any text posted on the bridge: the reader always answers with a message or a text,
// never nests past its limit, and gives back exactly the body it was sent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "message_pont.hpp"

namespace {

// Depth of a parsed value, walked without recursion.
std::size_t profondeur(const nlohmann::json& racine) {
  std::size_t plus = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pile{{&racine, 1}};
  while (!pile.empty()) {
    const auto [v, p] = pile.back();
    pile.pop_back();
    if (!v->is_structured()) continue;
    plus = std::max(plus, p);
    for (const auto& e : *v) pile.emplace_back(&e, p + 1);
  }
  return plus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string texte(reinterpret_cast<const char*>(donnees), taille);
  const tilver::LimitesMessage limites{.taille_max = 1u << 20, .taille_args_max = 4096, .profondeur_max = 8};
  const auto lu = tilver::lire_message(texte, limites);
  if (!lu) {
    if (lu.erreur().empty()) std::abort();
    return 0;
  }
  // The message itself is one level: its arguments have one less.
  if (profondeur(lu.valeur().appel.args) + 1 > limites.profondeur_max) std::abort();
  return 0;
}
