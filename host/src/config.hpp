// The host's configuration: every value is settled when the host is built.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "maj/version.hpp"
#include "permissions.hpp"

namespace tilver {

inline constexpr const char* NOM_PRODUIT = "TILVER";
inline constexpr const char* VERSION = "2.1.1";
inline constexpr const char* IDENTIFIANT = "com.tilver.application";
inline constexpr const char* NOM_COURT = "tilver";
inline constexpr const char* SCHEMA_LIEN_PROFOND = "tilver";

// The scheme under which the embedded interface is served (host "localhost").
inline constexpr const char* SCHEMA_PAGES = "tilver-app";
inline constexpr const char* ORIGINE_PAGES = "tilver-app://localhost";

struct ConfigFenetre {
  std::string label;
  std::string titre;
  std::string url;
  int largeur = 0;
  int hauteur = 0;
  int largeur_min = 0;
  int hauteur_min = 0;
  bool centree = false;
  bool redimensionnable = true;
};

struct Paquet {
  std::string nom;
  maj::VersionSemantique version;
  std::string auteur;
  std::string description;
  std::string nom_court;
};

struct Contexte {
  std::string produit;
  std::string version;
  std::string identifiant;
  ConfigFenetre fenetre;
  Paquet paquet;
  std::map<std::string, nlohmann::json> reglages_services;
  TablePermissions permissions;
};

Contexte construire_contexte();

}  // namespace tilver
