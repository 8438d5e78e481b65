// Handing a launch over to the running host: what both the launcher (which links no
// toolkit) and the host need, and the sentences they end with.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tilver {

// How long a later launch waits for the running instance's answer...
inline constexpr std::chrono::milliseconds DELAI_REPONSE_INSTANCE{2000};
// ...and, while that instance is still starting, how long after its start it may take to answer
// (or to take its bus name) before it counts as stuck: starting WebKit on a busy machine is slow.
inline constexpr std::chrono::milliseconds DELAI_DEMARRAGE_INSTANCE{30000};

inline constexpr const char* TEXTE_SANS_REPONSE =
    "L'app TILVER est déjà ouverte mais ne répond pas : fermez-la (ou arrêtez son processus), puis relancez-la.";
inline constexpr const char* TEXTE_ECHEC_DEMARRAGE = "L'app TILVER n'a pas pu démarrer";

// The environment variable naming the file descriptor through which a launcher that becomes the
// host hands it the "tilver:" addresses, kept out of its command line.
inline constexpr const char* VARIABLE_LIENS = "TILVER_LIENS_FD";

// The launcher's file name, beside the host's in the install folder.
inline constexpr const char* NOM_LANCEUR = "tilver-lanceur";

// "/com/tilver/application" for "com.tilver.application".
std::string chemin_objet_bus(std::string_view identifiant);

enum class IssueBus {
  remise,        // the running instance took the addresses, or the one the bus started did
  sans_reponse,  // an instance holds the name but did not answer in time, or the one the bus
                 // started did not take its name in time
  personne,      // no bus, no instance (or one that refused) and none the bus could start
};

// Hands "tilver:" addresses to the running instance through Open, or, when none runs and the bus
// can start one, to the one it starts (which answers as soon as it holds its socket, before its
// window); `avant_demarrage` runs just before waiting for that start, which lasts at most
// DELAI_DEMARRAGE_INSTANCE.
IssueBus ouvrir_par_le_bus(const std::string& identifiant, const std::vector<std::string>& liens,
                           std::chrono::milliseconds delai, const std::function<void()>& avant_demarrage = {});

}  // namespace tilver
