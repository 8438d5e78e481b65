// The command dispatcher: every call from the page goes through `traiter`, which
// applies the permission table to service commands ("plugin:…") and the host's own
// rule to its two commands, then hands the call to the registered command.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "permissions.hpp"
#include "resultat.hpp"
#include "taches.hpp"

namespace tilver {

class CorpsEnFlux;  // flux.hpp

struct Appel {
  std::string commande;
  nlohmann::json args;                         // JSON arguments (an object, or null)
  std::string corps;                           // raw byte body, when the page sent bytes
  std::map<std::string, std::string> entetes;  // text headers sent with a raw body
  Appelant appelant;
  std::vector<Portee> portees;  // scopes of the matching grants
  std::shared_ptr<CorpsEnFlux> flux;  // a body that comes in pieces after the call, instead of `corps`
};

// The one answer of a call. Copies share it; the first answer wins, and a call whose
// last copy goes away unanswered is answered with an error. May be used from any thread
// if the delivery function allows it (the window's does).
class Reponse {
 public:
  using Livrer = std::function<void(Resultat<nlohmann::json>)>;
  explicit Reponse(Livrer livrer);

  void repondre(nlohmann::json valeur) const;
  void echouer(std::string texte) const;

 private:
  struct Etat;
  std::shared_ptr<Etat> etat_;
};

using Commande = std::function<void(Appel, Reponse)>;

inline constexpr const char* NON_DISPONIBLE = "not available";

class Aiguilleur {
 public:
  explicit Aiguilleur(const TablePermissions& table);

  // A "plugin:" name must be granted by the table; any other name must be one of
  // the host's own commands. A wrong name is a programming error and aborts.
  void enregistrer(const std::string& nom, Commande commande);

  void traiter(Appel appel, Reponse reponse) const;

  // Whether a command of the service ("opener", "fs", …) is registered.
  bool offre_service(std::string_view service) const;

 private:
  const TablePermissions& table_;
  std::map<std::string, Commande, std::less<>> commandes_;
};

bool est_commande_propre(std::string_view nom);

// Runs a command behind the barrier: what it throws becomes the call's error text.
void executer(const Commande& commande, Appel appel, Reponse reponse);

// The command on its lane's threads, so that neither the window nor another lane waits on it; a
// call that finds the lane full is refused at once, saying the host is busy.
Commande sur_la_voie(Voie voie, Commande commande);

}  // namespace tilver
