// Handing a launch over to the running host: what both the launcher (which links no
// toolkit) and the host need, and the sentences they end with.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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
// Said when the running instance, then each one that took its place, ended while starting.
inline constexpr const char* TEXTE_DEMARRAGE_INTERROMPU =
    "L'app TILVER s'est arrêtée pendant son démarrage sans rien ouvrir : relancez-la.";
inline constexpr const char* TEXTE_ECHEC_DEMARRAGE = "L'app TILVER n'a pas pu démarrer";
// Said when no folder of the person's can hold the single-instance guard, followed by the data folder.
inline constexpr const char* TEXTE_SANS_GARDE =
    "L'app TILVER ne s'est pas ouverte : aucun de vos dossiers ne peut recevoir le verrou qui empêche deux "
    "fenêtres d'écrire vos données en même temps. Vérifiez que ce dossier est à vous et que vous seul "
    "pouvez y écrire : ";

// The environment variable naming the file descriptor through which a launcher that becomes the
// host hands it the "tilver:" addresses, kept out of its command line.
inline constexpr const char* VARIABLE_LIENS = "TILVER_LIENS_FD";

// A launcher's Open carries, under this key of its platform data, the moment it stops waiting (the
// system's monotonic clock, in microseconds): a host that wakes after it must not open the addresses
// behind the person's back, who was told it does not answer.
inline constexpr const char* CLE_ECHEANCE = "tilver-echeance";
// Taken only this long before that moment at the latest, so that the answer still reaches the launcher.
inline constexpr std::chrono::milliseconds MARGE_ECHEANCE{250};

// Whether an Open that carries this deadline comes too late to be taken at `maintenant`.
bool echeance_passee(std::optional<std::int64_t> echeance_us, std::int64_t maintenant_us);

// The launcher's file name, beside the host's in the install folder.
inline constexpr const char* NOM_LANCEUR = "tilver-lanceur";

// "/com/tilver/application" for "com.tilver.application".
std::string chemin_objet_bus(std::string_view identifiant);

enum class IssueBus {
  remise,        // the running instance took the addresses, or the one the bus started did
  sans_reponse,  // an instance holds the name but did not answer in time, or the one the bus
                 // started did not take its name in time
  refusee,       // the running instance refused the addresses: over the bound
  personne,      // no bus, no instance (or one that refused) and none the bus could start
};

// Hands "tilver:" addresses to the running instance through Open, or, when none runs and the bus
// can start one, to the one it starts (which takes its name, and answers, once its window exists);
// `avant_demarrage` runs just before waiting for that start, which lasts at most
// DELAI_DEMARRAGE_INSTANCE. An instance that leaves the bus while it is waited for has not stayed
// silent: the hand-over starts again, with the one that takes its place or none.
IssueBus ouvrir_par_le_bus(const std::string& identifiant, const std::vector<std::string>& liens,
                           std::chrono::milliseconds delai, const std::function<void()>& avant_demarrage = {});

}  // namespace tilver
