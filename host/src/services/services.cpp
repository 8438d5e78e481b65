// The page's services: notifications, outside addresses and Documents files.
#include "fichiers.hpp"
#include "hote.h"
#include "notifications.hpp"
#include "plateforme.h"

extern const char TILVER_SCRIPT_NOTIFICATION[];
extern const char TILVER_SCRIPT_OUVREUR[];

namespace tilver {
namespace {

std::string texte_arg(const nlohmann::json& args, const char* cle) {
  if (!args.is_object()) return "";
  auto it = args.find(cle);
  return it != args.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string entete(const Appel& a, const char* nom) {
  auto it = a.entetes.find(nom);
  return it != a.entetes.end() ? it->second : "";
}

}  // namespace

void installer_services(Hote& hote) {
  auto& c = hote.commandes;
  const std::string application = hote.contexte.produit;
  const std::string entree = hote.contexte.identifiant;

  // This system never asks the person: notifications are always permitted.
  c.enregistrer("plugin:notification|is_permission_granted", [](Appel, Reponse r) { r.repondre(true); });
  c.enregistrer("plugin:notification|request_permission", [](Appel, Reponse r) { r.repondre("granted"); });
  c.enregistrer("plugin:notification|notify", [application, entree](Appel a, Reponse r) {
    const auto options = a.args.is_object() ? a.args.value("options", nlohmann::json::object()) : nlohmann::json();
    services::envoyer_notification({texte_arg(options, "title"), texte_arg(options, "body")}, application, entree);
    r.repondre(nullptr);
  });

  c.enregistrer("plugin:opener|open_url", [](Appel a, Reponse r) {
    const std::string url = texte_arg(a.args, "url");
    if (!adresse_admise(a.portees, url)) return r.echouer("Not allowed to open url " + url);
    auto ouvert = plateforme::ouvrir_adresse(url);
    if (!ouvert) return r.echouer(ouvert.erreur());
    r.repondre(nullptr);
  });

  c.enregistrer("plugin:fs|mkdir", [](Appel a, Reponse r) {
    const auto options = a.args.is_object() ? a.args.value("options", nlohmann::json::object()) : nlohmann::json();
    auto fait = services::faire_dossier(a.portees, plateforme::dossier_documents(), texte_arg(a.args, "path"), options);
    if (!fait) return r.echouer(fait.erreur());
    r.repondre(nullptr);
  });
  c.enregistrer("plugin:fs|exists", [](Appel a, Reponse r) {
    const auto options = a.args.is_object() ? a.args.value("options", nlohmann::json::object()) : nlohmann::json();
    auto existe = services::existe_document(a.portees, plateforme::dossier_documents(), texte_arg(a.args, "path"), options);
    if (!existe) return r.echouer(existe.erreur());
    r.repondre(existe.valeur());
  });
  c.enregistrer("plugin:fs|write_file", [](Appel a, Reponse r) {
    auto fait = services::ecrire_document(a.portees, plateforme::dossier_documents(), entete(a, "path"),
                                          entete(a, "options"), a.corps);
    if (!fait) return r.echouer(fait.erreur());
    r.repondre(nullptr);
  });

  hote.scripts.emplace_back(TILVER_SCRIPT_NOTIFICATION);
  hote.scripts.emplace_back(TILVER_SCRIPT_OUVREUR);
}

}  // namespace tilver
