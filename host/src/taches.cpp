#include "taches.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace tilver {

struct FileDeTaches::Etat {
  std::string nom;
  std::size_t capacite;
  std::mutex verrou;
  std::condition_variable signal;
  std::deque<std::function<void()>> taches;
  std::size_t abandonnees = 0;
  bool arret = false;
};

void FileDeTaches::travailler(const std::shared_ptr<Etat>& e) {
  for (;;) {
    std::function<void()> tache;
    {
      std::unique_lock verrou(e->verrou);
      e->signal.wait(verrou, [&e] { return e->arret || !e->taches.empty(); });
      if (e->arret) return;
      tache = std::move(e->taches.front());
      e->taches.pop_front();
    }
    tache();
  }
}

namespace {

// Once, then at every doubling: a flood says so without filling the log.
bool a_dire(std::size_t n) { return (n & (n - 1)) == 0; }

}  // namespace

FileDeTaches::FileDeTaches(std::string nom, unsigned fils, std::size_t capacite)
    : etat_(std::make_shared<Etat>()) {
  etat_->nom = std::move(nom);
  etat_->capacite = capacite;
  for (unsigned i = 0; i < fils; ++i) std::thread(travailler, etat_).detach();
}

FileDeTaches::~FileDeTaches() {
  std::deque<std::function<void()>> restes;
  {
    std::lock_guard verrou(etat_->verrou);
    etat_->arret = true;
    restes.swap(etat_->taches);
  }
  etat_->signal.notify_all();
}

void FileDeTaches::ajouter(std::function<void()> tache) {
  std::function<void()> abandonnee;
  std::size_t n = 0;
  {
    std::lock_guard verrou(etat_->verrou);
    if (etat_->taches.size() >= etat_->capacite) {
      abandonnee = std::move(etat_->taches.front());
      etat_->taches.pop_front();
      n = ++etat_->abandonnees;
    }
    etat_->taches.push_back(std::move(tache));
  }
  etat_->signal.notify_one();
  if (abandonnee && a_dire(n))
    std::fprintf(stderr, "tilver: %s: the queue is full, the oldest waiting task was dropped (%zu so far)\n",
                 etat_->nom.c_str(), n);
  // Dropped here, outside the lock: a call it held is answered as it goes.
}

std::size_t FileDeTaches::abandonnees() const {
  std::lock_guard verrou(etat_->verrou);
  return etat_->abandonnees;
}

FileDeTaches& file_de(Voie voie) {
  // Never destroyed: their threads may still run as the process leaves.
  static FileDeTaches* const files[] = {
      new FileDeTaches("bridge", 1, 256),
      new FileDeTaches("notifications", 1, 16),
      new FileDeTaches("documents", 2, 256),
      new FileDeTaches("outside links", 1, 64),
      new FileDeTaches("updates", 2, 16),
  };
  return *files[static_cast<std::size_t>(voie)];
}

void en_tache(Voie voie, std::function<void()> tache) { file_de(voie).ajouter(std::move(tache)); }

}  // namespace tilver
