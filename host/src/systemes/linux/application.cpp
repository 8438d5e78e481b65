// The application on Linux: the single-instance rule (the socket, for every launch; the
// launcher has already tried the bus for "tilver:" addresses), read from the moment this
// instance holds it and answered once its window exists, then GTK, the window and the event loop,
// and an end that never waits on anything stuck.
#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "bus.hpp"
#include "fenetre.hpp"
#include "garde.hpp"
#include "hote.hpp"
#include "maj/maj.hpp"
#include "plateforme.hpp"

namespace tilver::plateforme {

namespace {

// Once the end is asked for, whatever still runs has this long before the process leaves anyway.
constexpr std::chrono::milliseconds DELAI_FIN{800};

// What later launches bring (by the socket or the bus), kept until the window exists, then handed
// to it on the main thread in the order they came.
class Boite {
 public:
  struct Arrivee {
    std::vector<std::string> liens;
  };

  void deposer(Arrivee a) {
    std::unique_lock garde(verrou_);
    if (!recevoir_) {
      // A flood before the window exists keeps its latest arrivals.
      if (attente_.size() >= ATTENTE_MAX) attente_.erase(attente_.begin());
      attente_.push_back(std::move(a));
      return;
    }
    auto recevoir = recevoir_;
    garde.unlock();
    sur_fil_principal([recevoir, a = std::move(a)]() mutable { (*recevoir)(std::move(a)); });
  }

  // Main thread, once the window exists.
  void ouvrir(std::function<void(Arrivee)> recevoir) {
    std::vector<Arrivee> attente;
    auto r = std::make_shared<std::function<void(Arrivee)>>(std::move(recevoir));
    {
      std::lock_guard garde(verrou_);
      recevoir_ = r;
      attente.swap(attente_);
    }
    for (Arrivee& a : attente) sur_fil_principal([r, a = std::move(a)]() mutable { (*r)(std::move(a)); });
  }

  // Main thread, as the window goes: what still comes is dropped.
  void fermer() {
    std::lock_guard garde(verrou_);
    recevoir_ = std::make_shared<std::function<void(Arrivee)>>([](Arrivee) {});
  }

 private:
  static constexpr std::size_t ATTENTE_MAX = 256;
  std::mutex verrou_;
  std::vector<Arrivee> attente_;
  std::shared_ptr<std::function<void(Arrivee)>> recevoir_;
};

// What the end needs, reachable from the thread that forces it.
struct Etat {
  Fenetre* fenetre = nullptr;  // main thread only
  GardeInstance* garde = nullptr;
  Boite boite;
  std::atomic_bool fin_demandee{false};
  std::atomic_bool boucle{false};
  std::mutex verrou;  // the relaunch
  std::optional<std::pair<std::filesystem::path, std::vector<std::string>>> relance;
  std::once_flag sortie;
};

Etat& etat() {
  static Etat* e = new Etat;  // never destroyed: threads may still read it as the process leaves
  return *e;
}

// The last step, from the main thread or from the one that forces the end: the socket
// goes, the relaunch starts, the process leaves without waiting on any other thread.
[[noreturn]] void sortir() {
  Etat& e = etat();
  std::call_once(e.sortie, [&e] {
    if (e.garde != nullptr) e.garde->retirer();
    std::lock_guard garde(e.verrou);
    if (e.relance) {
      if (const int erreur = maj::relancer(e.relance->first, e.relance->second); erreur != 0)
        std::fprintf(stderr, "cannot relaunch %s: %s\n", e.relance->first.c_str(), std::strerror(erreur));
    }
  });
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

void forcer_la_fin() {
  std::thread([] {
    std::this_thread::sleep_for(DELAI_FIN);
    std::fprintf(stderr, "tilver: ending without waiting for the rest\n");
    sortir();
  }).detach();
}

[[noreturn]] void echec_demarrage(const std::string& description) {
  std::fprintf(stderr, "%s: %s\n", TEXTE_ECHEC_DEMARRAGE, description.c_str());
  std::fflush(stderr);
  if (etat().garde != nullptr) etat().garde->retirer();
  std::abort();
}

// The usual folder, and this user's own ones for when what stands at the usual path is not ours or
// the usual folder cannot hold the guard: the runtime folder, else the cache, else the data folder
// the guard protects, which the window makes private anyway, wherever a link of the person's leads
// them: one window whatever the folders, and none where no folder can hold the guard.
EmplacementsGarde emplacements_garde(const std::string& identifiant) {
  EmplacementsGarde ou{dossier_socket(), {}};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') ou.dossiers_prives.push_back(std::string(runtime) + "/" + identifiant);
  ou.dossiers_prives.push_back(dossier_cache(identifiant));
  ou.dossiers_prives.push_back(dossier_donnees(identifiant));
  return ou;
}

int finir(const char* texte) {
  std::fprintf(stderr, "%s\n", texte);
  return 1;
}

// The session's stop request is heard at once, whatever the main thread is doing (still
// starting, before its loop runs): the handler only writes to a pipe that a thread of its
// own reads.
int tube_signaux[2] = {-1, -1};

void ecouter_les_signaux() {
  if (pipe2(tube_signaux, O_CLOEXEC) != 0) return;
  std::thread([] {
    char signal = 0;
    while (read(tube_signaux[0], &signal, 1) < 0 && errno == EINTR) {}
    quitter();
  }).detach();
  struct sigaction action {};
  action.sa_handler = [](int signal) {
    const char octet = static_cast<char>(signal);
    (void)!write(tube_signaux[1], &octet, 1);
  };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

void sur_fil_principal(std::function<void()> tache) {
  // Always queued, never run in the caller's thread (as invoking could before the loop runs).
  g_idle_add(
      [](gpointer d) -> gboolean {
        std::unique_ptr<std::function<void()>> t(static_cast<std::function<void()>*>(d));
        (*t)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(tache)));
}

void quitter() {
  Etat& e = etat();
  if (e.fin_demandee.exchange(true)) return;
  forcer_la_fin();
  sur_fil_principal([] {
    if (etat().boucle && gtk_main_level() > 0) gtk_main_quit();
  });
}

void emettre(const std::string& evenement, const nlohmann::json& charge) {
  sur_fil_principal([evenement, charge] {
    if (etat().fenetre != nullptr) etat().fenetre->emettre(evenement, charge);
  });
}

void relancer_a_la_sortie(std::filesystem::path executable, std::vector<std::string> arguments) {
  std::lock_guard garde(etat().verrou);
  etat().relance.emplace(std::move(executable), std::move(arguments));
}

int executer(const Application& app) {
  Etat& e = etat();
  // Before the toolkit: a later launch with no display still hands its arguments over. From here
  // on this instance answers later launches on its own threads; what they bring waits for the window.
  const auto deposer = [](std::vector<std::string> liens) { etat().boite.deposer({std::move(liens)}); };
  GardeInstance garde = GardeInstance::prendre(
      emplacements_garde(app.identifiant), app.identifiant, ecrire_message_instance(dossier_courant(), app.arguments),
      [deposer](MessageInstance m) { deposer(liens_des_arguments(m.arguments)); });
  if (garde.issue() == IssueGarde::transmise) return 0;
  if (garde.issue() == IssueGarde::sans_reponse) return finir(TEXTE_SANS_REPONSE);
  if (garde.issue() == IssueGarde::interrompue) return finir(TEXTE_DEMARRAGE_INTERROMPU);
  if (garde.issue() == IssueGarde::refusee) return finir(TEXTE_LIENS_TROP_LONGS);
  if (garde.issue() == IssueGarde::sans_garde)
    return finir((std::string(TEXTE_SANS_GARDE) + dossier_donnees(app.identifiant)).c_str());
  e.garde = &garde;
  // Asked to stop by the session: leave as a closed window does.
  ecouter_les_signaux();
  // Launchers hand "tilver:" addresses over the session bus (the desktop entry is D-Bus activatable),
  // once the window exists: until then a launcher finds no name and goes by the socket, where it
  // waits for the window, its addresses never taken by an instance that may yet die starting.
  std::optional<ServiceBus> bus;

  plateforme::Page page = app.preparer();
  // The toolkit reads its own options; the addresses are no business of its.
  std::vector<std::string> pour_gtk = arguments_de_relance(app.arguments);
  std::vector<char*> argv_gtk;
  for (std::string& a : pour_gtk) argv_gtk.push_back(a.data());
  argv_gtk.push_back(nullptr);
  int argc = static_cast<int>(pour_gtk.size());
  char** argv = argv_gtk.data();
  if (!gtk_init_check(&argc, &argv)) echec_demarrage("cannot open display");
  g_set_application_name(app.produit.c_str());
  {
    Fenetre principale(std::move(page));
    e.fenetre = &principale;
    e.boite.ouvrir([&principale, ouvrir = app.ouvrir](Boite::Arrivee a) {
      principale.ramener();
      if (!a.liens.empty()) ouvrir(std::move(a.liens));
    });
    garde.demarree();
    bus.emplace(ServiceBus::publier(app.identifiant, {[deposer] { deposer({}); }, deposer}));
    if (app.crochet) app.crochet(principale);
    e.boucle = true;
    if (!e.fin_demandee) gtk_main();
    // The socket goes before the bus name: a launch the bus starts once the name is free must
    // not find this instance, no longer answering, still holding the socket. A launch it has not
    // opened yet finds it gone and takes its place.
    garde.retirer();
    e.boite.fermer();
    e.fenetre = nullptr;
  }
  sortir();
}

}  // namespace tilver::plateforme
