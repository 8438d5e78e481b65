#pragma once
// Extracting an update package (gzip tar) into a fresh folder, without ever writing outside it.
#include <cstdint>
#include <filesystem>
#include <span>

#include "resultat.hpp"

namespace tilver::maj {

struct LimitesExtraction {
  std::uint64_t octets_max = 4ull << 30;  // a package never unpacks to more
  std::uint64_t entrees_max = 100000;
};

// Refuses absolute paths, ".." steps, links leading outside the folder and special files.
Resultat<Rien> extraire_paquet(std::span<const std::uint8_t> paquet, const std::filesystem::path& dossier,
                               const LimitesExtraction& limites = {});

}  // namespace tilver::maj
