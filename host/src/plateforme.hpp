// Everything the host needs from the system it runs on. The core calls only these;
// each system's backend (host/src/systemes/linux/ here) provides all of them, so another
// system is one new folder beside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commandes.hpp"
#include "config.hpp"
#include "embarques.hpp"
#include "maj/installation.hpp"
#include "resultat.hpp"

namespace tilver {

// The backend's window; a test build reaches the system's own objects through it.
class Fenetre;

namespace plateforme {

// The system's word: given to the page's bridge script, and in the update manifest's platform
// keys ("linux", "macos").
std::string nom_systeme();

// Names the calling thread, as the system's tools show it (a few characters).
void nommer_fil(const char* nom);

// The page's side of the bridge and the side that holds the key, as the backend's
// view runs them (before the core writes its values in).
std::string script_pont();
std::string script_pont_isole();

// Fills the buffer from the system's entropy source.
Resultat<Rien> entropie(std::span<std::uint8_t> octets);

// Per-user folders for the page's data (IndexedDB, storage) and cache, never the install folder.
std::string dossier_donnees(const std::string& identifiant);
std::string dossier_cache(const std::string& identifiant);

// The person's Documents folder.
std::string dossier_documents();

// Folder of the single-instance socket.
std::string dossier_socket();

// The running executable's own path (empty when the system does not say).
std::filesystem::path executable_courant();

// The other executables the install folder holds beside the running one (a launcher).
std::vector<std::string> executables_voisins();

// The folder an update replaces, by this system's rule, from the running executable's path;
// empty when the rule names none (never a shared folder that the swap would replace whole).
std::filesystem::path dossier_installation(const std::filesystem::path& executable);

// How an install swaps folders and puts them on the disk on this system.
maj::OperationsFichiers operations_fichiers();

// The process's arguments as the system holds them now (the program path first), after the
// start has wiped what must not stay visible: what a relaunch passes on.
std::vector<std::string> arguments_du_processus();

// "tilver:" addresses a launcher handed this process outside its command line (where every user
// could read them); none when it was started otherwise. Read once, at start-up, whole: a file over
// the bound, or cut, fails with the sentence the launch ends with.
Resultat<std::vector<std::string>> liens_transmis();

// Current working directory as text ("" when it cannot be read).
std::string dossier_courant();

// Opens an address with the system's default handler (no shell involved).
Resultat<Rien> ouvrir_adresse(const std::string& adresse);

// Hands a notification to the system and waits (a few seconds at most) until it has
// taken it: true then. Called off the main thread.
struct Notification {
  std::string titre;
  std::string corps;
};
bool notifier(const Notification& notification, const std::string& application, const std::string& entree_bureau);

// Runs the task on the main thread, the window's; may be called from any thread.
void sur_fil_principal(std::function<void()> tache);

// Ends the application as closing its window does; may be called from any thread.
void quitter();

// Sends an event to the page; may be called from any thread. Dropped while no window
// shows the embedded page.
void emettre(const std::string& evenement, const nlohmann::json& charge);

// Once the application has ended, starts the executable with these arguments in its place.
void relancer_a_la_sortie(std::filesystem::path executable, std::vector<std::string> arguments);

// What the window shows and how its page reaches the core.
struct Page {
  const Contexte& contexte;
  const TableEmbarquee& fichiers;
  std::string chemin;        // the start page's path below the embedded origin
  std::string script_pont;   // the page's side of the bridge, values written in, then the services' scripts
  std::string script_isole;  // the side that holds the key, in the bridge's own world
  // A call from the bridge's world as JSON text, and its one answer; a piece of a body, that
  // comes on a channel of its own.
  std::function<void(std::string message, Reponse reponse)> recevoir;
  std::function<void(std::string message, Reponse reponse)> recevoir_morceau;
  // Every answer given before the first instant had reached the page at the second.
  std::function<void(std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point)> livrees;
};

// One launch of the application, as the core describes it.
struct Application {
  std::string identifiant;
  std::string produit;
  std::vector<std::string> arguments;  // the launch's, the program path first
  // Run once this launch is known to be the running instance, before the window exists.
  std::function<Page()> preparer;
  // "tilver:" addresses that reach the running instance after its start (later launches,
  // the system's open events); called on the main thread.
  std::function<void(std::vector<std::string>)> ouvrir;
  std::function<void(Fenetre&)> crochet;  // test builds: run once the window exists
};

// Runs the application: the single-instance rule (a later launch hands its arguments
// over and ends), the window, the menu and the event loop. Returns the exit status.
int executer(const Application& application);

}  // namespace plateforme
}  // namespace tilver
