/*
 * Writes bytes as base-85 text, big-endian by groups of four, and draws the launch key by encoding
 * 16 bytes of system entropy through that same path.
 */
#include "z85.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "plateforme.hpp"

namespace tilver {

namespace {
constexpr char ALPHABET[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::optional<std::string> z85(std::span<const std::uint8_t> octets) {
  if (octets.size() % 4 != 0) return std::nullopt;
  std::string texte;
  texte.reserve(octets.size() / 4 * 5);
  for (std::size_t i = 0; i < octets.size(); i += 4) {
    std::uint32_t nombre = (std::uint32_t{octets[i]} << 24) | (std::uint32_t{octets[i + 1]} << 16) |
                           (std::uint32_t{octets[i + 2]} << 8) | std::uint32_t{octets[i + 3]};
    std::array<char, 5> groupe{};
    // Digits come lowest first, so the group fills from its end; 0xFFFFFFFF gives 82, 23, 54, 12,
    // 0, or "%nSc0".
    for (int j = 4; j >= 0; --j) {
      groupe[static_cast<std::size_t>(j)] = ALPHABET[nombre % 85];
      nombre /= 85;
    }
    texte.append(groupe.data(), groupe.size());
  }
  return texte;
}

std::string nouvelle_cle_appel() {
  std::array<std::uint8_t, 16> octets{};
  if (auto r = plateforme::entropie(octets); !r) {
    // Without entropy there is no safe key: stop at once.
    std::fprintf(stderr, "%s\n", r.erreur().c_str());
    std::abort();
  }
  // Sixteen is a multiple of 4, so the optional holds a text.
  return *z85(octets);
}

}  // namespace tilver
