// The host's entry routine: the key, the configuration, the services and the bridge,
// then the system's application (plateforme.hpp) runs the window.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "embarques.hpp"

namespace tilver {

class Fenetre;  // the system backend's window
struct Hote;

struct Lancement {
  const TableEmbarquee& fichiers;
  std::string page = "index.html";
  std::function<void(Fenetre&)> crochet;  // run once the window exists (test builds)
  std::string script_essai;               // run in every page after the bridge (test builds)
};

int lancer(int argc, char** argv, const Lancement& lancement);

// Generated from the service folders' declarations (see hote.hpp).
void installer_modules(Hote& hote);

}  // namespace tilver
