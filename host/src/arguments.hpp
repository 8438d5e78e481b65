// The "tilver:" addresses among a launch's arguments: found, wiped from the command line,
// left out of a relaunch. Needs nothing but the standard library, so the launcher links it alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tilver {

// A launch's "tilver:" addresses travel whole or not at all, whatever the route (command line,
// bus, socket, launcher's file): at most this many bytes together, one separator counted each.
inline constexpr std::size_t LIENS_OCTETS_MAX = 1024 * 1024;
inline constexpr const char* TEXTE_LIENS_TROP_LONGS =
    "L'app TILVER n'a rien ouvert : les liens donnés dépassent 1 Mo, la taille qu'elle accepte.";

bool est_lien_profond(std::string_view adresse);

// The "tilver:" addresses among a launch's arguments (the program path is skipped).
std::vector<std::string> liens_des_arguments(const std::vector<std::string>& arguments);

// Whether the addresses together exceed LIENS_OCTETS_MAX.
bool liens_trop_longs(const std::vector<std::string>& liens);

// Wipes the "tilver:" arguments from the process's own command line (what other users
// read in /proc) and from argv; returns the new count.
int effacer_liens_de_la_ligne(int argc, char** argv);

// The arguments a relaunch passes on: never a "tilver:" address, nor what was wiped.
std::vector<std::string> arguments_de_relance(const std::vector<std::string>& arguments);

}  // namespace tilver
