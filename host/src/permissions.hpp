// The permission table: which service commands the page may call, from which
// window, and within which limits (scopes). Made once from constants.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resultat.hpp"

namespace tilver {

struct Portee {
  std::vector<nlohmann::json> autorises;
  std::vector<nlohmann::json> refuses;
};

struct Octroi {
  std::string motif_fenetre;     // glob over the window label
  bool pages_embarquees = true;  // only pages of the embedded interface
  std::optional<int> portee;     // scope number
};

struct TablePermissions {
  std::map<std::string, std::vector<Octroi>, std::less<>> autorises;
  std::map<std::string, std::vector<Octroi>, std::less<>> refuses;
  std::map<int, Portee> portees;
};

// Who calls: the window's label and whether its page is one of the embedded interface.
struct Appelant {
  std::string fenetre;
  bool page_embarquee = false;
  bool cadre_principal = false;
};

TablePermissions table_permissions();

// Admits a "plugin:" command for the caller; gives the scopes of the matching grants,
// or the refusal "Command … not allowed by ACL".
Resultat<std::vector<Portee>> verifier_commande(const TablePermissions& table, std::string_view commande,
                                                const Appelant& appelant);

// Glob where "*" stands for any run of characters (window labels, addresses).
bool motif_texte(std::string_view motif, std::string_view texte);

// Whether an address matches one of the scopes' `url` entries.
bool adresse_admise(const std::vector<Portee>& portees, std::string_view adresse);

// An absolute path without "." or empty steps; nothing when it holds a ".." step
// or is not absolute.
std::optional<std::string> normaliser_chemin(std::string_view chemin);

// Whether an absolute path matches one of the scopes' `path` entries, "$DOCUMENT"
// standing for the Documents folder ("*" within one step, "**" any number of steps).
bool chemin_admis(const std::vector<Portee>& portees, std::string_view documents, std::string_view chemin);

}  // namespace tilver
