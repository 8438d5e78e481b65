// The host's two own commands, run on the updates' lane, and the relaunch after an install.
#include <unistd.h>

#include <memory>

#include "hote.hpp"
#include "maj.hpp"
#include "plateforme.hpp"

namespace tilver {
namespace {

struct Relance {
  std::filesystem::path executable;
  std::vector<std::string> arguments;
};

Relance& relance() {
  static Relance r;
  return r;
}

void demander_relance() {
  const auto& r = relance();
  std::vector<std::string> args = r.arguments;
  if (args.empty()) args.push_back(r.executable.string());
  else args[0] = r.executable.string();
  plateforme::relancer_a_la_sortie(r.executable, std::move(args));
  plateforme::quitter();
}

// The version the page showed the person, when it says it.
std::optional<std::string> version_montree(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("version") || !args["version"].is_string()) return std::nullopt;
  return args["version"].get<std::string>();
}

}  // namespace

void installer_maj(Hote& hote) {
  auto reglages = std::make_shared<maj::ReglagesMaj>();
  const auto& service = hote.contexte.reglages_services.at("updater");
  reglages->adresses = service.at("endpoints").get<std::vector<std::string>>();
  reglages->cle_publique = service.at("pubkey").get<std::string>();
  reglages->version_courante = hote.contexte.version;
  reglages->executable = plateforme::executable_courant();  // the install path as it is at start-up
  reglages->installation = plateforme::dossier_installation(reglages->executable);
  reglages->executables_voisins = plateforme::executables_voisins();
  reglages->systeme = plateforme::nom_systeme();
  reglages->operations = plateforme::operations_fichiers();
  reglages->http.agent = std::string("tilver-maj/") + hote.contexte.version;
  relance().executable = chemin_de_relance(*reglages);
  relance().arguments = arguments_de_relance(plateforme::arguments_du_processus());

  hote.commandes.enregistrer("maj_verifier", sur_la_voie(Voie::mises_a_jour, [reglages](Appel, Reponse r) {
                               auto v = maj::commande_verifier(*reglages);
                               if (v) r.repondre(v.valeur());
                               else r.echouer(v.erreur());
                             }));

  auto unique = std::make_shared<maj::InstallationUnique>();
  hote.commandes.enregistrer("maj_installer", sur_la_voie(Voie::mises_a_jour, [reglages, unique](Appel a, Reponse r) {
                               const auto montree = version_montree(a.args);
                               auto v = unique->lancer([&] { return maj::commande_installer(*reglages, montree); });
                               if (!v) return r.echouer(v.erreur());
                               const maj::Installation& fin = v.valeur();
                               if (fin == maj::Installation::rien_de_nouveau) return r.repondre(nullptr);
                               // Answered as a check is: the page shows it and the person confirms again.
                               if (fin == maj::Installation::autre_version)
                                 return r.repondre(nlohmann::json::array({fin.trouvee.version, fin.trouvee.notes}));
                               demander_relance();
                               // The application is ending: the page gets no answer.
                               for (;;) pause();
                             }));
}

}  // namespace tilver
