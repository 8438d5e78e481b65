#pragma once
// Folders and files below the person's Documents folder, within the permission table's scopes.
#include <string>
#include <string_view>
#include <vector>

#include "permissions.h"
#include "resultat.h"

namespace tilver::services {

inline constexpr int DOSSIER_DOCUMENT = 6;  // `baseDir` of the Documents folder

// "plugin:fs|mkdir": `path` relative to `baseDir`, every missing parent too when `recursive`.
Resultat<Rien> faire_dossier(const std::vector<Portee>& portees, const std::string& documents, std::string_view chemin,
                             const nlohmann::json& options);

// "plugin:fs|exists": whether anything (a link included) is at `path` relative to `baseDir`.
Resultat<bool> existe_document(const std::vector<Portee>& portees, const std::string& documents, std::string_view chemin,
                               const nlohmann::json& options);

// "plugin:fs|write_file": the header `path` (percent-encoded), the header `options` (JSON text), the bytes.
Resultat<Rien> ecrire_document(const std::vector<Portee>& portees, const std::string& documents,
                               std::string_view chemin_encode, std::string_view options_json, std::string_view octets);

}  // namespace tilver::services
