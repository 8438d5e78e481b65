#include "taches.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tilver {

namespace {

struct File {
  std::mutex verrou;
  std::condition_variable signal;
  std::deque<std::function<void()>> taches;
};

void travailler(File& file) {
  for (;;) {
    std::function<void()> tache;
    {
      std::unique_lock verrou(file.verrou);
      file.signal.wait(verrou, [&file] { return !file.taches.empty(); });
      tache = std::move(file.taches.front());
      file.taches.pop_front();
    }
    tache();
  }
}

File& file() {
  // Never destroyed: its threads may still wait on it as the process leaves.
  static File* f = [] {
    auto* nouvelle = new File;
    for (unsigned i = 0; i < FILS_TACHES; ++i) std::thread(travailler, std::ref(*nouvelle)).detach();
    return nouvelle;
  }();
  return *f;
}

}  // namespace

void en_tache(std::function<void()> tache) {
  File& f = file();
  {
    std::lock_guard verrou(f.verrou);
    f.taches.push_back(std::move(tache));
  }
  f.signal.notify_one();
}

}  // namespace tilver
