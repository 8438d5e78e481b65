#pragma once
// Folders and files below the person's Documents folder, within the permission table's scopes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "permissions.hpp"
#include "resultat.hpp"

namespace tilver::services {

inline constexpr int DOSSIER_DOCUMENT = 6;  // `baseDir` of the Documents folder

// The largest file the page may write: its largest files are voice notes, and 64 MiB holds more
// than an hour of the recorder's usual rates (under 128 kbit/s), far beyond a note's length.
inline constexpr std::size_t TAILLE_MAX_DOCUMENT = 64u << 20;
inline constexpr const char* TROP_GRAND =
    "le fichier dépasse 64 Mo, la plus grande copie que l'app fait dans Documents";

// "plugin:fs|mkdir": `path` relative to `baseDir`, every missing parent too when `recursive`.
Resultat<Rien> faire_dossier(const std::vector<Portee>& portees, const std::string& documents, std::string_view chemin,
                             const nlohmann::json& options);

// "plugin:fs|exists": whether anything (a link included) is at `path` relative to `baseDir`.
Resultat<bool> existe_document(const std::vector<Portee>& portees, const std::string& documents,
                               std::string_view chemin, const nlohmann::json& options);

// The bytes of a write as they come: each call gives the next piece, nothing once all came, or
// why they stopped coming.
using Morceaux = std::function<Resultat<std::optional<std::string>>()>;

// "plugin:fs|write_file": the header `path` (percent-encoded), the header `options` (JSON text), the
// bytes, `taille` of them, written piece by piece as they come.
Resultat<Rien> ecrire_document(const std::vector<Portee>& portees, const std::string& documents,
                               std::string_view chemin_encode, std::string_view options_json, std::uint64_t taille,
                               const Morceaux& morceaux);

// The same with the bytes all there.
Resultat<Rien> ecrire_document(const std::vector<Portee>& portees, const std::string& documents,
                               std::string_view chemin_encode, std::string_view options_json, std::string_view octets);

// Removes the temporary files that interrupted writes left below the folder the page writes in
// ("TILVER" in Documents); a write still running in another instance keeps its own.
void effacer_ecritures_interrompues(const std::string& documents);

}  // namespace tilver::services
