/*
 * Hands each incoming batch of links to a listener and also keeps it for a later poll through
 * dernier; one mutex guards the kept batch, its read flag and the listener.
 */
#include "hote.hpp"

#include <iterator>

namespace tilver {

void LiensProfonds::recevoir(std::vector<std::string> lot) {
  std::function<void(const std::vector<std::string>&)> emettre;
  {
    // The listener is copied here and called unlocked, so it may call back into this object
    // without deadlock.
    std::lock_guard garde(verrou_);
    emettre = emettre_;
  }
  if (emettre) emettre(lot);
  std::lock_guard garde(verrou_);
  // Unread links accumulate, the oldest dropped past the bound; once read, the next batch replaces
  // them.
  if (dernier_ && !lu_) {
    dernier_->insert(dernier_->end(), std::make_move_iterator(lot.begin()), std::make_move_iterator(lot.end()));
    if (dernier_->size() > LIENS_EN_ATTENTE_MAX)
      dernier_->erase(dernier_->begin(), dernier_->end() - LIENS_EN_ATTENTE_MAX);
  } else {
    dernier_ = std::move(lot);
  }
  lu_ = false;
}

std::optional<std::vector<std::string>> LiensProfonds::dernier() {
  std::lock_guard garde(verrou_);
  lu_ = true;
  return dernier_;
}

void LiensProfonds::sur_lot(std::function<void(const std::vector<std::string>&)> emettre) {
  std::lock_guard garde(verrou_);
  emettre_ = std::move(emettre);
}

}  // namespace tilver
