// The threads that run the commands' work off the main thread, in lanes: each kind of work has
// threads and a queue of its own, so a service that hangs (a notification server that never
// answers) delays only its own lane, never Documents writes, outside links or updates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace tilver {

// How many tasks of one kind may wait in a queue at once, and how many bytes they may hold.
struct Borne {
  std::size_t taches;
  std::size_t octets = SIZE_MAX;
};

// A few threads and one queue, whose tasks start in the order they came. Each kind of task has its
// own bound: a task that would pass it is refused at once (the newest, never one already waiting),
// so that its caller says so, and the refusal is logged. The threads are never joined: a task stuck
// on the system does not keep the process from ending.
class FileDeTaches {
 public:
  FileDeTaches(std::string nom, unsigned fils, std::initializer_list<Borne> bornes);
  FileDeTaches(const FileDeTaches&) = delete;
  FileDeTaches& operator=(const FileDeTaches&) = delete;
  ~FileDeTaches();  // the threads end once their task is done; waiting tasks are dropped

  // Queues the task, of kind `genre` (an index into the bounds) holding `octets`; false, the task
  // left out, when its kind is at its bound.
  [[nodiscard]] bool ajouter(std::function<void()> tache, std::size_t genre = 0, std::size_t octets = 0);
  std::size_t refusees() const;  // refused so far
  // Returns once no task waits and none runs, its captures released: what a caller that queued
  // tasks holding its own state waits for before that state goes.
  void attendre_repos() const;
  const std::string& nom() const;

 private:
  struct Etat;
  static void travailler(const std::shared_ptr<Etat>& etat);
  std::shared_ptr<Etat> etat_;
};

enum class Voie {
  pont,           // reading the page's messages, in the order they came
  notifications,  // handing notifications to the system
  documents,      // files below the Documents folder, with all their bytes there
  ecritures,      // writes whose bytes come in pieces, a thread for each body on its way
  liens,          // opening outside addresses
  mises_a_jour,   // checking for and installing updates
};

// The kinds of the bridge's lane: a body's pieces never share a bound with the calls.
inline constexpr std::size_t GENRE_APPEL = 0;
inline constexpr std::size_t GENRE_MORCEAU = 1;

// Queues the task on its lane, started at first use; false when the lane refused it.
[[nodiscard]] bool en_tache(Voie voie, std::function<void()> tache, std::size_t genre = 0, std::size_t octets = 0);

FileDeTaches& file_de(Voie voie);

// What a call refused by a full lane is answered.
std::string texte_occupe(Voie voie);

}  // namespace tilver
