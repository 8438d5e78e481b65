// The threads that run the commands' work off the main thread, in lanes: each kind of work has
// threads and a queue of its own, so a service that hangs (a notification server that never
// answers) delays only its own lane, never Documents writes, outside links or updates.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tilver {

// A few threads and a bounded queue. When the queue is full the oldest waiting task is dropped
// (a call it held is then answered as ended without an answer), and the drop is logged. The
// threads are never joined: a task stuck on the system does not keep the process from ending.
class FileDeTaches {
 public:
  FileDeTaches(std::string nom, unsigned fils, std::size_t capacite);
  FileDeTaches(const FileDeTaches&) = delete;
  FileDeTaches& operator=(const FileDeTaches&) = delete;
  ~FileDeTaches();  // the threads end once their task is done; waiting tasks are dropped

  void ajouter(std::function<void()> tache);
  std::size_t abandonnees() const;  // dropped so far

 private:
  struct Etat;
  static void travailler(const std::shared_ptr<Etat>& etat);
  std::shared_ptr<Etat> etat_;
};

enum class Voie {
  pont,           // reading the page's messages, in the order they came
  notifications,  // handing notifications to the system
  documents,      // files below the Documents folder
  liens,          // opening outside addresses
  mises_a_jour,   // checking for and installing updates
};

// Queues the task on its lane, started at first use.
void en_tache(Voie voie, std::function<void()> tache);

FileDeTaches& file_de(Voie voie);

}  // namespace tilver
