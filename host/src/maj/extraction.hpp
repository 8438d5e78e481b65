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

// Refuses absolute paths, ".." steps, links leading outside the folder, hard links to links and
// special files; once extracted, every link is checked where it really lands.
Resultat<Rien> extraire_paquet(std::span<const std::uint8_t> paquet, const std::filesystem::path& dossier,
                               const LimitesExtraction& limites = {});

// Every symbolic link below the folder lands inside it, and every name of a hard-linked file is there.
Resultat<Rien> liens_en_place(const std::filesystem::path& dossier);

}  // namespace tilver::maj
