/*
 * Names the program for GLib, runs nettoyer_apres_arret, then returns the result of lancer as the
 * exit code.
 */
#include <glib.h>

#include "lancer.hpp"
#include "nettoyage.hpp"

extern const tilver::TableEmbarquee TILVER_FICHIERS;

int main(int argc, char** argv) {
  g_set_prgname("com.tilver.application");
  tilver::nettoyer_apres_arret();
  return tilver::lancer(argc, argv, tilver::Lancement{TILVER_FICHIERS, "index.html", {}, {}});
}
