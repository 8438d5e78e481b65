// Tests end what they queue on the host's lanes, which live as long as the process: a task that
// outlives its test would touch that test's state once it is gone.
#pragma once

#include <functional>
#include <utility>

#include "taches.hpp"

namespace tilver::essai {

// Every lane at rest: no task waiting, none running. In the order work flows: the bridge's lane
// hands calls to the others, never the other way.
inline void voies_au_repos() {
  for (const Voie v :
       {Voie::pont, Voie::notifications, Voie::documents, Voie::ecritures, Voie::liens, Voie::mises_a_jour})
    file_de(v).attendre_repos();
}

// Declared after the state a test's tasks use: at the test's end, an assertion's early return
// included, it lets go of what the test held (`lacher`), then waits for every lane at rest.
class FinDesVoies {
 public:
  explicit FinDesVoies(std::function<void()> lacher = {}) : lacher_(std::move(lacher)) {}
  FinDesVoies(const FinDesVoies&) = delete;
  FinDesVoies& operator=(const FinDesVoies&) = delete;
  ~FinDesVoies() {
    if (lacher_) lacher_();
    voies_au_repos();
  }

 private:
  std::function<void()> lacher_;
};

}  // namespace tilver::essai
