/*
 * Names are checked when a command is registered and again on each call, before the command is
 * looked up and run. Both direct and queued commands run through executer, which turns exceptions
 * into error answers. Replies meet in one shared state that lets a single answer out.
 */
#include "commandes.hpp"

#include "taches.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tilver {

struct Reponse::Etat {
  Livrer livrer;
  std::atomic_bool donnee{false};

  void donner(Resultat<nlohmann::json> r) {
    // The atomic exchange lets one caller through even when two threads answer together; later
    // answers are dropped.
    if (!donnee.exchange(true)) livrer(std::move(r));
  }
  // Runs when the last Reponse copy goes; after a real answer this does nothing.
  ~Etat() { donner(Erreur{"Command ended without an answer"}); }
};

Reponse::Reponse(Livrer livrer) : etat_(std::make_shared<Etat>()) { etat_->livrer = std::move(livrer); }

void Reponse::repondre(nlohmann::json valeur) const { etat_->donner(std::move(valeur)); }

void Reponse::echouer(std::string texte) const { etat_->donner(Erreur{std::move(texte)}); }

bool est_commande_propre(std::string_view nom) { return nom == "maj_verifier" || nom == "maj_installer"; }

// The table is held by reference, so it must outlive the dispatcher.
Aiguilleur::Aiguilleur(const TablePermissions& table) : table_(table) {}

void Aiguilleur::enregistrer(const std::string& nom, Commande commande) {
  const bool service = nom.rfind("plugin:", 0) == 0;
  if ((service && !table_.autorises.contains(nom)) || (!service && !est_commande_propre(nom))) {
    std::fprintf(stderr, "command %s is not in the permission table\n", nom.c_str());
    std::abort();
  }
  // Registering a name again replaces its earlier command.
  commandes_[nom] = std::move(commande);
}

void Aiguilleur::traiter(Appel appel, Reponse reponse) const {
  if (appel.commande.rfind("plugin:", 0) == 0) {
    auto admis = verifier_commande(table_, appel.commande, appel.appelant);
    if (!admis) return reponse.echouer(admis.erreur());
    // Overwrites any scopes the call carried with those of the matching grants.
    appel.portees = std::move(admis.valeur());
  } else if (!est_commande_propre(appel.commande)) {
    return reponse.echouer("Command " + appel.commande + " not found");
  } else if (!(appel.appelant.fenetre == "principale" && appel.appelant.page_embarquee &&
               appel.appelant.cadre_principal)) {
    // The update commands replace the application: only the main page may ask.
    return reponse.echouer("Command " + appel.commande + " not allowed from this page");
  }
  const auto c = commandes_.find(appel.commande);
  // The call was permitted, but no command was registered under this name.
  if (c == commandes_.end()) return reponse.echouer(NON_DISPONIBLE);
  executer(c->second, std::move(appel), std::move(reponse));
}

void executer(const Commande& commande, Appel appel, Reponse reponse) {
  // The one barrier: nothing the page sends (a member of the wrong type, a thread
  // that cannot start) may end the host; the call gets the text instead.
  const std::string nom = appel.commande;
  // The original is moved into the command, so this copy is what the handlers answer with. If the
  // command answered before throwing, the second answer is ignored.
  const Reponse garde = reponse;
  try {
    commande(std::move(appel), std::move(reponse));
  } catch (const std::exception& e) { garde.echouer("Command " + nom + " failed: " + e.what()); } catch (...) {
    garde.echouer("Command " + nom + " failed");
  }
}

Commande sur_la_voie(Voie voie, Commande commande) {
  // Queued tasks share one command, which stays alive until the last of them ends.
  auto partagee = std::make_shared<const Commande>(std::move(commande));
  return [voie, partagee](Appel appel, Reponse reponse) {
    // A full lane refuses the newest call at once, with words; none waiting is ever dropped.
    if (!en_tache(voie, [partagee, appel = std::move(appel), reponse]() mutable {
          // The barrier is needed again here: the one around the wrapper covers only the queueing,
          // not what the task throws on its own thread.
          executer(*partagee, std::move(appel), std::move(reponse));
        }))
      reponse.echouer(texte_occupe(voie));
  };
}

bool Aiguilleur::offre_service(std::string_view service) const {
  const std::string prefixe = "plugin:" + std::string(service) + "|";
  // Keys are sorted, so only the first one not below the prefix needs testing. The closing bar
  // keeps "fs" from matching "fsx".
  const auto c = commandes_.lower_bound(prefixe);
  return c != commandes_.end() && c->first.rfind(prefixe, 0) == 0;
}

}  // namespace tilver
