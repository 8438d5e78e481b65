// The "tilver:" addresses among a launch's arguments: found, wiped from the command line,
// left out of a relaunch. Needs nothing but the standard library, so the launcher links it alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tilver {

bool est_lien_profond(std::string_view adresse);

// The "tilver:" addresses among a launch's arguments (the program path is skipped).
std::vector<std::string> liens_des_arguments(const std::vector<std::string>& arguments);

// Wipes the "tilver:" arguments from the process's own command line (what other users
// read in /proc) and from argv; returns the new count.
int effacer_liens_de_la_ligne(int argc, char** argv);

// The arguments a relaunch passes on: never a "tilver:" address, nor what was wiped.
std::vector<std::string> arguments_de_relance(const std::vector<std::string>& arguments);

}  // namespace tilver
