#include <glib.h>

#include "lancer.h"

extern const tilver::TableEmbarquee TILVER_FICHIERS;

int main(int argc, char** argv) {
    g_set_prgname("com.tilver.application");
    return tilver::lancer(argc, argv, tilver::Lancement{TILVER_FICHIERS, "index.html", {}, {}});
}
