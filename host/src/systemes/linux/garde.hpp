// Single instance: the first launch takes a Unix socket and reads later launches on it from a thread
// of its own at once; a later launch hands it its working folder and arguments, waits for its
// acknowledgment, confirms it, then ends. The running instance acknowledges only once its window
// exists, so a launch never ends on a link that dies with an instance still starting; it opens only
// what was confirmed: a launch that gave up waiting (and said so) is never opened later. One that
// finds its instance gone while it waits starts again, and takes its place or hands over to the one
// that did. Connecting or binding happens under a lock beside the socket, so two launches never both
// take it; a path that is not this user's socket, or a folder that cannot hold it, moves the guard to
// the first of this user's own folders that can; where none can, the launch opens no window.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance.hpp"
#include "remise.hpp"

namespace tilver {

enum class IssueGarde {
  principale,    // this launch holds the socket: it is the running instance
  transmise,     // the running instance of this user took the message
  sans_reponse,  // an instance holds the socket, alive, but did not acknowledge in time
  interrompue,   // instance after instance ended while starting, before taking the message
  refusee,       // the running instance refused the message: over the bound
  sans_garde,    // none of this user's folders could hold the socket: no window, which could be a second one
};

struct EmplacementsGarde {
  std::string dossier;  // the usual folder ($XDG_RUNTIME_DIR, else /tmp)
  // This user's own folders, made 0700, for when the usual path is not ours or its folder cannot
  // hold the socket: the first one that is this user's own and can, holds the guard (the last is
  // where the data lives). A link the person made to a folder of their own leads to that folder.
  std::vector<std::string> dossiers_prives;
};

struct DelaisGarde {
  std::chrono::milliseconds reponse = DELAI_REPONSE_INSTANCE;      // an instance whose window is up
  std::chrono::milliseconds demarrage = DELAI_DEMARRAGE_INSTANCE;  // from the start of one still starting
  std::chrono::milliseconds verrou = DELAI_DEMARRAGE_INSTANCE;     // another launch connecting or binding
};

// This user's own folder, made 0700, or false when what stands there is not that: checked on the
// folder reached, so that a link to a folder of the person's own is fine, but not one to another
// user's folder, nor to one that others may write in.
bool dossier_prive_pret(const std::string& dossier);

class GardeInstance {
 public:
  // Runs on the guard's own thread for each later launch's message, once it is acknowledged.
  using Recevoir = std::function<void(MessageInstance)>;

  // Connects to a running instance and hands it the message, or takes the socket and answers on it.
  static GardeInstance prendre(const EmplacementsGarde& ou, const std::string& identifiant, const std::string& message,
                               Recevoir recevoir, const DelaisGarde& delais = {});

  GardeInstance(GardeInstance&& autre) noexcept;
  GardeInstance& operator=(GardeInstance&&) = delete;
  ~GardeInstance();  // stops answering and removes the socket while it is still this one's

  IssueGarde issue() const { return issue_; }
  const std::string& chemin() const { return chemin_; }  // the socket this launch used or holds

  // The window is up: what later launches brought is acknowledged from now on, and a later launch
  // no longer allows it the time of a start.
  void demarree();

  // Removes the socket while it is still this one's and stops answering, from any thread, once: a
  // launch still waiting on it then finds it gone and takes its place.
  void retirer();

  struct Ecoute;

 private:
  GardeInstance(IssueGarde issue, std::string chemin, std::unique_ptr<Ecoute> ecoute = nullptr);
  // One try; nothing when the instance it was handing over to ended meanwhile.
  static std::optional<GardeInstance> essayer(const EmplacementsGarde& ou, const std::string& identifiant,
                                              const std::string& message, Recevoir& recevoir,
                                              const DelaisGarde& delais);

  IssueGarde issue_;
  std::string chemin_;
  std::unique_ptr<Ecoute> ecoute_;
};

}  // namespace tilver
