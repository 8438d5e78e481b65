#include "taches.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "flux.hpp"

namespace tilver {

struct FileDeTaches::Etat {
  struct Attente {
    std::function<void()> tache;
    std::size_t genre;
    std::size_t octets;
  };
  struct Compte {
    Borne borne;
    std::size_t taches = 0;
    std::size_t octets = 0;
  };
  std::string nom;
  std::mutex verrou;
  std::condition_variable signal;
  std::condition_variable repos;  // raised when the last running task is done and none waits
  std::deque<Attente> taches;
  std::size_t en_cours = 0;
  std::vector<Compte> comptes;  // by kind: the bound and what waits now
  std::size_t refusees = 0;
  bool arret = false;
};

void FileDeTaches::travailler(const std::shared_ptr<Etat>& e) {
  for (;;) {
    std::function<void()> tache;
    {
      std::unique_lock verrou(e->verrou);
      e->signal.wait(verrou, [&e] { return e->arret || !e->taches.empty(); });
      if (e->arret) return;
      Etat::Attente a = std::move(e->taches.front());
      e->taches.pop_front();
      Etat::Compte& c = e->comptes[a.genre];
      --c.taches;
      c.octets -= a.octets;
      tache = std::move(a.tache);
      ++e->en_cours;
    }
    tache();
    tache = nullptr;  // its captures go before the task counts as done
    std::lock_guard verrou(e->verrou);
    if (--e->en_cours == 0 && e->taches.empty()) e->repos.notify_all();
  }
}

namespace {

// Once, then at every doubling: a flood says so without filling the log.
bool a_dire(std::size_t n) { return (n & (n - 1)) == 0; }

}  // namespace

FileDeTaches::FileDeTaches(std::string nom, unsigned fils, std::initializer_list<Borne> bornes)
    : etat_(std::make_shared<Etat>()) {
  etat_->nom = std::move(nom);
  for (const Borne& b : bornes) etat_->comptes.push_back({b});
  for (unsigned i = 0; i < fils; ++i) std::thread(travailler, etat_).detach();
}

FileDeTaches::~FileDeTaches() {
  std::deque<Etat::Attente> restes;
  {
    std::lock_guard verrou(etat_->verrou);
    etat_->arret = true;
    restes.swap(etat_->taches);
  }
  etat_->signal.notify_all();
}

bool FileDeTaches::ajouter(std::function<void()> tache, std::size_t genre, std::size_t octets) {
  std::size_t n = 0;
  {
    std::lock_guard verrou(etat_->verrou);
    Etat::Compte& c = etat_->comptes.at(genre);
    if (c.taches >= c.borne.taches || octets > c.borne.octets - c.octets) {
      n = ++etat_->refusees;
    } else {
      ++c.taches;
      c.octets += octets;
      etat_->taches.push_back({std::move(tache), genre, octets});
    }
  }
  if (n == 0) {
    etat_->signal.notify_one();
    return true;
  }
  if (a_dire(n))
    std::fprintf(stderr, "tilver: %s: the queue is full, the newest task was refused (%zu so far)\n",
                 etat_->nom.c_str(), n);
  // Dropped by the caller, who answers the call it held.
  return false;
}

std::size_t FileDeTaches::refusees() const {
  std::lock_guard verrou(etat_->verrou);
  return etat_->refusees;
}

void FileDeTaches::attendre_repos() const {
  std::unique_lock verrou(etat_->verrou);
  etat_->repos.wait(verrou, [this] { return etat_->en_cours == 0 && etat_->taches.empty(); });
}

const std::string& FileDeTaches::nom() const { return etat_->nom; }

FileDeTaches& file_de(Voie voie) {
  // Never destroyed: their threads may still run as the process leaves.
  static FileDeTaches* const files[] = {
      // The page's calls, and apart from them the pieces of its bodies (a few on their way for
      // each body, a few bodies at once), so that a burst of calls never refuses a piece.
      new FileDeTaches("bridge", 1, {{1024, 64u << 20}, {32, 32u << 20}}),
      new FileDeTaches("notifications", 1, {{16}}),
      new FileDeTaches("documents", 2, {{256}}),
      // As many threads as bodies may be on their way: a write the page stopped feeding holds
      // its own thread only, until it gives up, and no other write waits behind it.
      new FileDeTaches("writes in pieces", FLUX_OUVERTS_MAX, {{FLUX_OUVERTS_MAX}}),
      new FileDeTaches("outside links", 1, {{64}}),
      new FileDeTaches("updates", 2, {{16}}),
  };
  return *files[static_cast<std::size_t>(voie)];
}

bool en_tache(Voie voie, std::function<void()> tache, std::size_t genre, std::size_t octets) {
  return file_de(voie).ajouter(std::move(tache), genre, octets);
}

std::string texte_occupe(Voie voie) {
  return "The host is busy: its " + file_de(voie).nom() + " lane has too many calls waiting; try again shortly";
}

}  // namespace tilver
