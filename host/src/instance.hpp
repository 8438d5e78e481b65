// The single-instance message: what a later launch hands the running instance.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"

namespace tilver {

struct MessageInstance {
  std::string dossier;
  std::vector<std::string> arguments;  // the program path first
};

// The addresses, with room for the folder and the other arguments.
inline constexpr std::size_t MESSAGE_INSTANCE_MAX = LIENS_OCTETS_MAX + 64 * 1024;

// "<dossier>/" then the identifier with "." and "-" as "_", then "_si.sock".
std::string chemin_socket(std::string_view dossier, std::string_view identifiant);

// The folder, two zero bytes, the arguments joined by one zero byte. A folder that is
// not UTF-8 is sent empty; the list stops before the first argument that is not UTF-8.
std::string ecrire_message_instance(std::string_view dossier, const std::vector<std::string>& arguments);

// Nothing when the bytes are not UTF-8 or lack the separator.
std::optional<MessageInstance> lire_message_instance(std::string_view octets);

}  // namespace tilver
