// The host's entry routine: the key, the configuration, the services and the bridge,
// then the system's application (plateforme.hpp) runs the window.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "embarques.hpp"
#include "flux.hpp"

namespace tilver {

class Fenetre;  // the system backend's window
struct Hote;

struct Lancement {
  const TableEmbarquee& fichiers;
  std::string page = "index.html";
  std::function<void(Fenetre&)> crochet;  // run once the window exists (test builds)
  std::string script_essai;               // run in every page after the bridge (test builds)
  // How long a write in pieces waits for the page's next piece (test builds wait longer).
  std::chrono::milliseconds delai_morceau = DELAI_MORCEAU;
};

int lancer(int argc, char** argv, const Lancement& lancement);

// Generated from the service folders' declarations (see hote.hpp).
void installer_modules(Hote& hote);

}  // namespace tilver
