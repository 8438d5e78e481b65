// Single instance: the first launch listens on a Unix socket; a later launch hands it
// its working folder and arguments, waits for its acknowledgment, then ends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "instance.hpp"
#include "remise.hpp"

namespace tilver {

enum class IssueGarde {
  principale,    // this launch listens: it is the running instance
  transmise,     // the running instance of this user took the message
  sans_reponse,  // an instance holds the socket but did not acknowledge in time
  sans_garde,    // the socket is unusable or foreign: run without the guard
};

class GardeInstance {
 public:
  // Connects to a running instance and hands it the message, or takes the socket.
  static GardeInstance prendre(const std::string& chemin, const std::string& message,
                               std::chrono::milliseconds delai = DELAI_REPONSE_INSTANCE);

  GardeInstance(GardeInstance&& autre) noexcept;
  GardeInstance& operator=(GardeInstance&&) = delete;
  ~GardeInstance();

  IssueGarde issue() const { return issue_; }

  // Accepts later launches on the default GLib main context; each one is acknowledged,
  // and each valid message of a peer of the same user reaches `recevoir` on that context.
  void ecouter(std::function<void(MessageInstance)> recevoir);

  // Stops listening and removes the socket while it is still this one's. Safe to call
  // from any thread, once; the destructor does it too.
  void retirer();

 private:
  GardeInstance(IssueGarde issue, std::string chemin, int ecoute);

  IssueGarde issue_;
  std::string chemin_;
  int ecoute_ = -1;
  ino_t inode_ = 0;
  std::atomic_bool retire_{false};
  unsigned source_ = 0;
  struct Ecouteur;
  Ecouteur* ecouteur_ = nullptr;  // owned by the GLib watch while it runs
};

}  // namespace tilver
