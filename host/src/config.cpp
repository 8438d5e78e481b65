/*
 * Gathers the build's constants, the service settings and the permission table into one Contexte,
 * returned by value. The version is held twice, as text and parsed inside the package data.
 */
#include "config.hpp"

#include <cstdio>
#include <cstdlib>

#include "reglages_maj.hpp"

namespace tilver {

Contexte construire_contexte() {
  Contexte c;
  c.produit = NOM_PRODUIT;
  c.version = VERSION;
  c.identifiant = IDENTIFIANT;

  c.fenetre.label = "principale";
  c.fenetre.titre = NOM_PRODUIT;
  c.fenetre.url = "index.html";
  c.fenetre.largeur = 1200;
  c.fenetre.hauteur = 800;
  c.fenetre.largeur_min = 360;
  c.fenetre.hauteur_min = 560;

  c.reglages_services["deep-link"] = {
      {"desktop", {{"schemes", {SCHEMA_LIEN_PROFOND}}}},
      {"mobile", {{{"appLink", false}, {"scheme", {SCHEMA_LIEN_PROFOND}}}}},
  };
  // The build's update settings, read from here by the update commands.
  c.reglages_services["updater"] = {
      {"endpoints", {maj::ADRESSE_MAJ}},
      {"pubkey", maj::CLE_PUBLIQUE_MAJ},
  };

  // VERSION must parse as a semantic version; otherwise the process aborts here and no context is
  // returned.
  auto version = maj::lire_version(VERSION);
  if (!version) {
    std::fprintf(stderr, "invalid version text %s\n", VERSION);
    std::abort();
  }
  c.paquet = Paquet{NOM_PRODUIT, version.valeur(), "TILVER", "L'app TILVER pour le bureau", NOM_COURT};

  // Taken whole from table_permissions, so grants are not edited here.
  c.permissions = table_permissions();
  return c;
}

}  // namespace tilver
