// Z85 text form of bytes (four bytes become five characters).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tilver {

// The length must be a multiple of 4; otherwise no text.
std::optional<std::string> z85(std::span<const std::uint8_t> octets);

// The per-launch invoke key: 16 bytes of system entropy as 20 characters.
std::string nouvelle_cle_appel();

}  // namespace tilver
