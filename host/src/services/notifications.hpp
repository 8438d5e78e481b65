#pragma once
// System notifications through the freedesktop notification service on the session bus.
#include <string>

namespace tilver::services {

struct Notification {
  std::string titre;
  std::string corps;
};

// Text safe for a server that reads markup in bodies.
std::string echapper_balises(const std::string& texte);

// Sends it and waits for the server's answer (at most a few seconds): true when it took it.
bool envoyer_notification_maintenant(const Notification& n, const std::string& application,
                                     const std::string& entree_bureau);

}  // namespace tilver::services
