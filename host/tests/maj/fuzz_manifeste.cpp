// libFuzzer target: the update manifest reader and the platform choice.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifeste.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace tilver::maj;
  auto m = lire_manifeste(std::string_view(reinterpret_cast<const char*>(donnees), taille));
  if (m) {
    (void)choisir_paquet(m.valeur(), {"linux-x86_64-app", "linux-x86_64"});
    (void)ecrire_version(m.valeur().version);
  }
  return 0;
}
