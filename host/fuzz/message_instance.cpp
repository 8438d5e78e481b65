// Any bytes a peer sends to the single-instance socket: the reader never fails
// badly, and what it accepts writes back to bytes that read the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
  const auto message = tilver::lire_message_instance(octets);
  if (!message) return 0;
  const std::string ecrit = tilver::ecrire_message_instance(message->dossier, message->arguments);
  const auto relu = tilver::lire_message_instance(ecrit);
  if (!relu || relu->dossier != message->dossier || relu->arguments != message->arguments) std::abort();
  return 0;
}
