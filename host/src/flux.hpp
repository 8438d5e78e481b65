// A call's body that the page sends in pieces after the call itself (a large Documents write):
// the command takes each piece as it comes and the page sends the next once the command has one,
// so no step ever holds the body whole.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "commandes.hpp"
#include "resultat.hpp"

namespace tilver {

// How long the command waits for the page's next piece before it gives the write up: the page
// sends the next piece as soon as one is taken, so a few seconds of silence mean it stopped.
inline constexpr std::chrono::milliseconds DELAI_MORCEAU{5000};
// Bodies on their way at once for one window.
inline constexpr std::size_t FLUX_OUVERTS_MAX = 8;
// Pieces the page may have sent and not yet seen taken (it keeps two on the way).
inline constexpr std::size_t MORCEAUX_EN_ATTENTE_MAX = 4;

// When the window's answers reached the page: a piece the page sends once an answer reaches it
// cannot come before, so the wait for it counts from then, not from when the host answered.
// From the window's main thread and the writes' threads.
class Livraisons {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // Every answer given before `debut` reached the page at `fin`.
  void livrees(Instant debut, Instant fin);
  // When every answer given by `depuis` had reached the page, once that is known.
  std::optional<Instant> apres(Instant depuis);

 private:
  std::mutex verrou_;
  std::optional<std::pair<Instant, Instant>> derniere_;
};

class CorpsEnFlux {
 public:
  // With `livraisons`, the wait for a piece the page sends on an answer counts from the answer's
  // arrival in the page.
  explicit CorpsEnFlux(std::uint64_t taille, std::chrono::milliseconds delai = DELAI_MORCEAU,
                       std::shared_ptr<Livraisons> livraisons = nullptr);
  CorpsEnFlux(const CorpsEnFlux&) = delete;
  CorpsEnFlux& operator=(const CorpsEnFlux&) = delete;
  // Pieces still waiting, and the one handed last, are answered with an error.
  ~CorpsEnFlux();

  std::uint64_t taille() const { return taille_; }  // as the page announced it

  // From the bridge's reader: a piece and the answer the page waits for before sending more,
  // given once the command has taken the piece (or with an error once the body is given up).
  void deposer(std::string octets, bool dernier, Reponse reponse);

  // From the command: the next piece, nothing once the last one came, or why the body stopped
  // (the page sent more than it announced, fewer, or nothing more within the delay).
  Resultat<std::optional<std::string>> suivant();

 private:
  struct Morceau {
    std::string octets;
    bool dernier;
    Reponse reponse;
  };
  bool attendre(std::unique_lock<std::mutex>& verrou, bool apres_reponse);
  const std::uint64_t taille_;
  const std::chrono::milliseconds delai_;
  const std::shared_ptr<Livraisons> livraisons_;
  std::mutex verrou_;
  std::condition_variable arrivee_;
  std::deque<Morceau> attente_;
  std::optional<Reponse> remis_;  // the piece the command holds, answered when it asks for the next
  std::optional<std::string> abandon_;
  std::uint64_t recus_ = 0;
  bool dernier_recu_ = false;
  bool dernier_remis_ = false;
};

// The bodies on their way for one window, by the name its bridge gave each.
class RegistreFlux {
 public:
  explicit RegistreFlux(std::chrono::milliseconds delai = DELAI_MORCEAU,
                        std::shared_ptr<Livraisons> livraisons = nullptr)
      : delai_(delai), livraisons_(std::move(livraisons)) {}

  // Nothing when the name is taken or too many bodies are on their way.
  std::shared_ptr<CorpsEnFlux> ouvrir(const std::string& nom, std::uint64_t taille);
  // Nothing once its command is done with it.
  std::shared_ptr<CorpsEnFlux> trouver(const std::string& nom);

 private:
  const std::chrono::milliseconds delai_;
  const std::shared_ptr<Livraisons> livraisons_;
  std::mutex verrou_;
  std::map<std::string, std::weak_ptr<CorpsEnFlux>> corps_;
};

}  // namespace tilver
