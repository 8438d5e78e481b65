// The host's entry routine.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "embarques.h"

namespace tilver {

class Fenetre;
struct Hote;

struct Lancement {
    const TableEmbarquee& fichiers;
    std::string page = "index.html";
    std::function<void(Fenetre&)> crochet;  // run once the window exists (test builds)
    std::string script_essai;                // run in every page after the bridge (test builds)
};

int lancer(int argc, char** argv, const Lancement& lancement);

// Generated from the service folders' declarations (see hote.h).
void installer_modules(Hote& hote);

// The bridge script with its values written in as JSON.
std::string script_pont(const std::string& cle, const nlohmann::json& services);

}  // namespace tilver
