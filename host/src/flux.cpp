#include "flux.hpp"

namespace tilver {

namespace {

constexpr const char* FERME = "the write this piece belongs to has ended";

}  // namespace

CorpsEnFlux::CorpsEnFlux(std::uint64_t taille, std::chrono::milliseconds delai) : taille_(taille), delai_(delai) {}

CorpsEnFlux::~CorpsEnFlux() {
  if (remis_) remis_->echouer(FERME);
  for (auto& m : attente_) m.reponse.echouer(FERME);
}

void CorpsEnFlux::deposer(std::string octets, bool dernier, Reponse reponse) {
  std::string refus;
  {
    std::lock_guard garde(verrou_);
    recus_ += octets.size();
    if (abandon_ || dernier_recu_) {
      refus = FERME;
    } else {
      if (recus_ > taille_) abandon_ = "the page sent more bytes than the " + std::to_string(taille_) + " it announced";
      else if (attente_.size() >= MORCEAUX_EN_ATTENTE_MAX) abandon_ = "the page sent more pieces than may wait";
      else if (dernier && recus_ != taille_)
        abandon_ = "the page's bytes ended before the " + std::to_string(taille_) + " it announced";
      if (abandon_) {
        refus = *abandon_;
      } else {
        dernier_recu_ = dernier;
        attente_.push_back({std::move(octets), dernier, std::move(reponse)});
      }
    }
  }
  arrivee_.notify_one();
  if (!refus.empty()) reponse.echouer(refus);
}

Resultat<std::optional<std::string>> CorpsEnFlux::suivant() {
  std::unique_lock verrou(verrou_);
  // The piece handed last has reached the file: the page may send another.
  if (remis_) {
    remis_->repondre(nullptr);
    remis_.reset();
  }
  if (dernier_remis_) return std::optional<std::string>();
  if (!arrivee_.wait_for(verrou, delai_, [this] { return abandon_ || !attente_.empty(); }))
    return Erreur{"the page stopped sending the file's bytes"};
  if (abandon_) return Erreur{*abandon_};
  Morceau m = std::move(attente_.front());
  attente_.pop_front();
  remis_ = std::move(m.reponse);
  dernier_remis_ = m.dernier;
  return std::optional<std::string>(std::move(m.octets));
}

std::shared_ptr<CorpsEnFlux> RegistreFlux::ouvrir(const std::string& nom, std::uint64_t taille) {
  std::lock_guard garde(verrou_);
  std::erase_if(corps_, [](const auto& e) { return e.second.expired(); });
  if (corps_.size() >= FLUX_OUVERTS_MAX || corps_.contains(nom)) return nullptr;
  auto corps = std::make_shared<CorpsEnFlux>(taille, delai_);
  corps_[nom] = corps;
  return corps;
}

std::shared_ptr<CorpsEnFlux> RegistreFlux::trouver(const std::string& nom) {
  std::lock_guard garde(verrou_);
  const auto c = corps_.find(nom);
  return c == corps_.end() ? nullptr : c->second.lock();
}

}  // namespace tilver
