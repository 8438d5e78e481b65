#include "flux.hpp"

#include <algorithm>

namespace tilver {

namespace {

constexpr const char* FERME = "the write this piece belongs to has ended";

}  // namespace

void Livraisons::livrees(Instant debut, Instant fin) {
  std::lock_guard garde(verrou_);
  if (!derniere_ || debut >= derniere_->first) derniere_ = {debut, fin};
}

std::optional<Livraisons::Instant> Livraisons::apres(Instant depuis) {
  std::lock_guard garde(verrou_);
  if (derniere_ && derniere_->first >= depuis) return derniere_->second;
  return std::nullopt;
}

CorpsEnFlux::CorpsEnFlux(std::uint64_t taille, std::chrono::milliseconds delai, std::shared_ptr<Livraisons> livraisons)
    : taille_(taille), delai_(delai), livraisons_(std::move(livraisons)) {}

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
  const bool apres_reponse = remis_.has_value();
  if (remis_) {
    remis_->repondre(nullptr);
    remis_.reset();
  }
  if (dernier_remis_) return std::optional<std::string>();
  if (!attendre(verrou, apres_reponse)) return Erreur{"the page stopped sending the file's bytes"};
  if (abandon_) return Erreur{*abandon_};
  Morceau m = std::move(attente_.front());
  attente_.pop_front();
  remis_ = std::move(m.reponse);
  dernier_remis_ = m.dernier;
  return std::optional<std::string>(std::move(m.octets));
}

// False once the page has been silent for the delay. A piece sent on an answer may be asked for
// before that answer has even left the host: the silence counts from the answer's arrival.
bool CorpsEnFlux::attendre(std::unique_lock<std::mutex>& verrou, bool apres_reponse) {
  const auto la = [this] { return abandon_ || !attente_.empty(); };
  const auto demande = std::chrono::steady_clock::now();
  if (!livraisons_ || !apres_reponse) return arrivee_.wait_for(verrou, delai_, la);
  // Should the answers stop reaching the page (its window gone), the wait still ends.
  const auto plafond = demande + 4 * delai_;
  for (;;) {
    if (const auto livree = livraisons_->apres(demande)) return arrivee_.wait_until(verrou, *livree + delai_, la);
    // Still on its way to the page: looked at again shortly.
    const auto bientot = std::min(std::chrono::steady_clock::now() + delai_ / 10, plafond);
    if (arrivee_.wait_until(verrou, bientot, la)) return true;
    if (bientot >= plafond) return false;
  }
}

std::shared_ptr<CorpsEnFlux> RegistreFlux::ouvrir(const std::string& nom, std::uint64_t taille) {
  std::lock_guard garde(verrou_);
  std::erase_if(corps_, [](const auto& e) { return e.second.expired(); });
  if (corps_.size() >= FLUX_OUVERTS_MAX || corps_.contains(nom)) return nullptr;
  auto corps = std::make_shared<CorpsEnFlux>(taille, delai_, livraisons_);
  corps_[nom] = corps;
  return corps;
}

std::shared_ptr<CorpsEnFlux> RegistreFlux::trouver(const std::string& nom) {
  std::lock_guard garde(verrou_);
  const auto c = corps_.find(nom);
  return c == corps_.end() ? nullptr : c->second.lock();
}

}  // namespace tilver
