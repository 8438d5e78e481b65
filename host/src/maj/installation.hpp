#pragma once
// Replacing the install folder with the one an update package holds, putting things back on failure.
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "resultat.hpp"

namespace tilver::maj {

// Each operation answers 0 or the errno of its failure.
struct OperationsFichiers {
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> echanger;  // atomic swap
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> deplacer;  // rename
};

OperationsFichiers operations_systeme();

// `installation` is the folder holding the running executable; `executable` its file name, which the new
// folder must hold too.
Resultat<Rien> installer_paquet(std::span<const std::uint8_t> paquet, const std::filesystem::path& installation,
                                const std::string& executable,
                                const OperationsFichiers& ops = operations_systeme());

}  // namespace tilver::maj
