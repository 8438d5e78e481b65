// The freedesktop application interface on the session bus: a launcher opens
// "tilver:" addresses through it (the desktop entry is D-Bus activatable), so a
// linking answer never shows in a command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "remise.hpp"

namespace tilver {

class ServiceBus {
 public:
  struct Rappels {
    std::function<void()> activer;                               // Activate, ActivateAction
    std::function<void(std::vector<std::string> liens)> ouvrir;  // Open: the "tilver:" addresses only
  };

  // Takes the identifier's name on the session bus; a missing bus or a name held
  // elsewhere leaves the host without the service (the socket guard still holds).
  static ServiceBus publier(const std::string& identifiant, Rappels rappels);

  ServiceBus(ServiceBus&& autre) noexcept;
  ServiceBus& operator=(ServiceBus&&) = delete;
  // Gives the name back without waiting on the bus.
  ~ServiceBus();

  bool publie() const { return enregistrement_ != 0; }

 private:
  ServiceBus() = default;
  struct Etat;
  Etat* etat_ = nullptr;  // owned; handed to GDBus as user data
  unsigned enregistrement_ = 0;
};

}  // namespace tilver
