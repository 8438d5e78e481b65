#include "hote.hpp"

namespace tilver {

void LiensProfonds::recevoir(std::vector<std::string> lot) {
  std::function<void(const std::vector<std::string>&)> emettre;
  {
    std::lock_guard garde(verrou_);
    emettre = emettre_;
  }
  if (emettre) emettre(lot);
  std::lock_guard garde(verrou_);
  dernier_ = std::move(lot);
}

std::optional<std::vector<std::string>> LiensProfonds::dernier() const {
  std::lock_guard garde(verrou_);
  return dernier_;
}

void LiensProfonds::sur_lot(std::function<void(const std::vector<std::string>&)> emettre) {
  std::lock_guard garde(verrou_);
  emettre_ = std::move(emettre);
}

}  // namespace tilver
