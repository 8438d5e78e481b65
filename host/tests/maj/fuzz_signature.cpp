// libFuzzer target: the minisign signature reader, from the manifest's base64 and from the file text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace tilver::maj;
  std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  auto s = lire_signature(texte);
  if (s) {
    ClePublique cle;
    cle.identifiant = s.valeur().identifiant;
    (void)erreur_verification(cle, s.valeur(), {donnees, taille});
    (void)erreur_version_signee(s.valeur(), "2.2.0");
  }
  (void)lire_signature_manifeste(texte);
  (void)lire_cle_publique(texte);
  return 0;
}
