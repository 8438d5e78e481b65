#include "config.h"

#include <cstdio>
#include <cstdlib>

#ifndef TILVER_ADRESSE_MAJ
#define TILVER_ADRESSE_MAJ "https://tilver.fr/telecharger/mises-a-jour"
#endif
#ifndef TILVER_CLE_MAJ
#define TILVER_CLE_MAJ ""
#endif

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
    c.reglages_services["updater"] = {
        {"endpoints", {TILVER_ADRESSE_MAJ}},
        {"pubkey", TILVER_CLE_MAJ},
        {"windows", {{"installMode", "passive"}}},
    };

    auto version = maj::lire_version(VERSION);
    if (!version) {
        std::fprintf(stderr, "invalid version text %s\n", VERSION);
        std::abort();
    }
    c.paquet = Paquet{NOM_PRODUIT, version.valeur(), "TILVER", "L'app TILVER pour le bureau", NOM_COURT};

    c.permissions = table_permissions();
    return c;
}

}  // namespace tilver
