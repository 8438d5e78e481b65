// The freedesktop application interface on the session bus: a launcher opens "tilver:" addresses
// through it (the desktop entry is D-Bus activatable), so a linking answer never shows in a command
// line. It runs on a thread of its own from the moment the window exists (before, a launcher finds
// no name and goes by the socket): a launcher is answered at once, whatever the window is doing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remise.hpp"

namespace tilver {

class ServiceBus {
 public:
  // Called on the bus's own thread.
  struct Rappels {
    std::function<void()> activer;                               // Activate, ActivateAction
    std::function<void(std::vector<std::string> liens)> ouvrir;  // Open: the "tilver:" addresses only
  };

  // Asks for the identifier's name on the session bus from the bus's thread, and returns at once;
  // a missing bus or a name held elsewhere leaves the host without the service (the socket guard
  // still holds).
  static ServiceBus publier(const std::string& identifiant, Rappels rappels);

  ServiceBus(ServiceBus&&) noexcept = default;
  ServiceBus& operator=(ServiceBus&&) = delete;
  // Gives the name back from the bus's thread, without waiting on the bus.
  ~ServiceBus();

  struct Etat;

 private:
  ServiceBus() = default;
  std::shared_ptr<Etat> etat_;  // shared with the bus's thread, which outlives this when the bus hangs
};

}  // namespace tilver
