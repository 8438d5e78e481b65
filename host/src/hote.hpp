// What the host offers to its services (page services, updates): they register
// their commands and page scripts here when the host starts.
//
// A service folder (host/src/NAME/) builds a library and declares it in its
// CMakeLists.txt with:  tilver_module(LIBRARY my_lib INSTALLER my_function)
// where `void my_function(tilver::Hote&)` is declared in namespace tilver. The host
// calls every installer once, on the main thread, before the window exists.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commandes.hpp"
#include "config.hpp"

namespace tilver {

// The last batch of "tilver:" addresses received, none at first. Batches that arrive before the
// page has asked for one (launches handed over while the window was still starting, when no page
// listens yet) join the waiting batch instead of replacing it, so that none is lost.
class LiensProfonds {
 public:
  static constexpr std::size_t LIENS_EN_ATTENTE_MAX = 64;

  // Emits the batch to the page, then keeps it (the emission is set by the window).
  void recevoir(std::vector<std::string> lot);
  // What the page asks for: the batch, which from then on the next one replaces.
  std::optional<std::vector<std::string>> dernier();
  void sur_lot(std::function<void(const std::vector<std::string>&)> emettre);

 private:
  mutable std::mutex verrou_;
  std::optional<std::vector<std::string>> dernier_;
  bool lu_ = false;
  std::function<void(const std::vector<std::string>&)> emettre_;
};

struct Hote {
  const Contexte& contexte;
  Aiguilleur& commandes;
  LiensProfonds& liens;
  // Page-side scripts run in every page after the bridge, in order.
  std::vector<std::string>& scripts;
  // Sends an event to the page; may be called from any thread.
  std::function<void(const std::string& evenement, const nlohmann::json& charge)> emettre;
};

}  // namespace tilver
