#pragma once
// Semantic versions: parsing, precedence and the normalised text.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resultat.hpp"

namespace tilver::maj {

struct VersionSemantique {
  std::uint64_t majeure = 0;
  std::uint64_t mineure = 0;
  std::uint64_t correctif = 0;
  std::vector<std::string> preversion;    // identifiers after "-"
  std::vector<std::string> construction;  // identifiers after "+", ignored by precedence

  bool operator==(const VersionSemantique&) const = default;
};

Resultat<VersionSemantique> lire_version(std::string_view texte);
std::string ecrire_version(const VersionSemantique& v);

// Precedence of semantic versioning: the build part does not count.
std::strong_ordering comparer_versions(const VersionSemantique& a, const VersionSemantique& b);

}  // namespace tilver::maj
