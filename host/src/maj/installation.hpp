#pragma once
// Replacing the install folder with the one an update package holds, putting things back on failure.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "resultat.hpp"

namespace tilver::maj {

// What the install asks of the system (the backend gives them, plateforme.hpp); each operation
// answers 0 or the errno of its failure.
struct OperationsFichiers {
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> echanger;  // atomic swap
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> deplacer;  // rename(2)
  // Puts a folder and everything below it on the disk (files, their names, the folders).
  std::function<int(const std::filesystem::path&)> vider_arborescence;
  // Puts a folder's own entries on the disk (the names a rename changed in it).
  std::function<int(const std::filesystem::path&)> vider_dossier;
};

// A temporary folder or file beside the install folder ("." + its name + "-" + role + "-XXXXXX"),
// locked for as long as it lives so that another instance's clean-up leaves it alone, and removed
// with what it holds unless `garder` is set.
struct Temporaire {
  std::filesystem::path chemin;
  int fd = -1;
  bool garder = false;

  Temporaire(std::filesystem::path c, int f) : chemin(std::move(c)), fd(f) {}
  Temporaire(Temporaire&& o) noexcept : chemin(std::move(o.chemin)), fd(std::exchange(o.fd, -1)), garder(o.garder) {}
  Temporaire(const Temporaire&) = delete;
  Temporaire& operator=(const Temporaire&) = delete;
  Temporaire& operator=(Temporaire&&) = delete;
  ~Temporaire();
};

// The error is the errno of the failure.
Resultat<Temporaire> dossier_temporaire(const std::filesystem::path& installation, const std::string& role);
Resultat<Temporaire> fichier_temporaire(const std::filesystem::path& installation, const std::string& role);

// Removes what an interrupted update left beside the install folder (unlocked temporary folders
// and files), keeping a previous version that a failed restore left in one of them, and the
// version folders inside it that its link no longer names.
void nettoyer_restes(const std::filesystem::path& installation);

// Puts right what a kill left of a swap, so that every path that starts the app starts one whole
// version: an earlier version's swap by two moves (finished with the new version when its folder is
// whole, else undone with the previous one), and the links to the installed version that a swap by
// the link had still to make. Called at start-up, before anything uses the install folder; another
// instance's swap under way is left alone.
void reprendre_echange(const std::filesystem::path& installation, const std::vector<std::string>& executables,
                       const OperationsFichiers& ops);

// The install folder of a host started from `dossier`: that folder itself, or, when it is the
// version folder its link names, or one an interrupted swap left (the new version beside it, the
// previous one kept aside), the one it belongs to.
std::filesystem::path installation_de(const std::filesystem::path& dossier);

// `installation` is the folder holding the running executable; `executables` the file names of the
// application's executables there (the running one first), which the new folder must hold too.
// The new version replaces the install folder in one exchange; where the file system has none, the
// install folder goes by a link that one rename moves to the new version. Either way each path that
// starts the app starts the previous version or the new one, whole, at every instant.
Resultat<Rien> installer_paquet(std::span<const std::uint8_t> paquet, const std::filesystem::path& installation,
                                const std::vector<std::string>& executables, const OperationsFichiers& ops);

}  // namespace tilver::maj
