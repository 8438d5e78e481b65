// The page's services: notifications, outside addresses and Documents files.
#include "fichiers.hpp"
#include "flux.hpp"
#include "hote.hpp"
#include "plateforme.hpp"

extern const char TILVER_SCRIPT_NOTIFICATION[];
extern const char TILVER_SCRIPT_OUVREUR[];

namespace tilver {
namespace {

std::string texte_arg(const nlohmann::json& args, const char* cle) {
  if (!args.is_object()) return "";
  auto it = args.find(cle);
  return it != args.end() && it->is_string() ? it->get<std::string>() : "";
}

// A member the command cannot do without: its absence or another type is the call's error.
Resultat<nlohmann::json> membre(const nlohmann::json& args, const char* cle, nlohmann::json::value_t type) {
  const auto it = args.is_object() ? args.find(cle) : args.end();
  if (!args.is_object() || it == args.end()) return Erreur{std::string("invalid args: missing field `") + cle + "`"};
  if (it->type() != type) return Erreur{std::string("invalid args: `") + cle + "` has the wrong type"};
  return *it;
}

// A Documents command that names a path: the path is required, the options are not.
template <typename Faire>
auto sur_un_chemin(Faire faire) {
  return sur_la_voie(Voie::documents, [faire](Appel a, Reponse r) {
    const auto chemin = membre(a.args, "path", nlohmann::json::value_t::string);
    if (!chemin) return r.echouer(chemin.erreur());
    faire(a, chemin.valeur().get<std::string>(), a.args.value("options", nlohmann::json::object()), r);
  });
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

  // The commands that touch the system run on lanes of their own: neither the window nor another
  // service waits on them. This system never asks the person: notifications are always permitted.
  c.enregistrer("plugin:notification|is_permission_granted", [](Appel, Reponse r) { r.repondre(true); });
  c.enregistrer("plugin:notification|request_permission", [](Appel, Reponse r) { r.repondre("granted"); });
  c.enregistrer("plugin:notification|notify", [application, entree](Appel a, Reponse r) {
    const auto options = membre(a.args, "options", nlohmann::json::value_t::object);
    if (!options) return r.echouer(options.erreur());
    const auto titre = membre(options.valeur(), "title", nlohmann::json::value_t::string);
    if (!titre) return r.echouer(titre.erreur());
    // Answered at once; the server gets it from the notifications' lane, and a failure to show stays
    // silent, a full lane's refusal too (the lane logs it).
    r.repondre(nullptr);
    static_cast<void>(
        en_tache(Voie::notifications,
                 [n = plateforme::Notification{titre.valeur().get<std::string>(), texte_arg(options.valeur(), "body")},
                  application, entree] { plateforme::notifier(n, application, entree); }));
  });

  c.enregistrer("plugin:opener|open_url", sur_la_voie(Voie::liens, [](Appel a, Reponse r) {
                  const auto lu = membre(a.args, "url", nlohmann::json::value_t::string);
                  if (!lu) return r.echouer(lu.erreur());
                  const std::string url = lu.valeur().get<std::string>();
                  if (!adresse_admise(a.portees, url)) return r.echouer("Not allowed to open url " + url);
                  auto ouvert = plateforme::ouvrir_adresse(url);
                  if (!ouvert) return r.echouer(ouvert.erreur());
                  r.repondre(nullptr);
                }));

  c.enregistrer("plugin:fs|mkdir",
                sur_un_chemin([](const Appel& a, const std::string& chemin, const nlohmann::json& options, Reponse& r) {
                  auto fait = services::faire_dossier(a.portees, plateforme::dossier_documents(), chemin, options);
                  if (!fait) return r.echouer(fait.erreur());
                  r.repondre(nullptr);
                }));
  c.enregistrer("plugin:fs|exists",
                sur_un_chemin([](const Appel& a, const std::string& chemin, const nlohmann::json& options, Reponse& r) {
                  auto existe = services::existe_document(a.portees, plateforme::dossier_documents(), chemin, options);
                  if (!existe) return r.echouer(existe.erreur());
                  r.repondre(existe.valeur());
                }));
  const Commande ecrire = [](Appel a, Reponse r) {
    const std::string documents = plateforme::dossier_documents();
    // A large body comes in pieces, each written as it comes.
    auto fait = a.flux
                    ? services::ecrire_document(a.portees, documents, entete(a, "path"), entete(a, "options"),
                                                a.flux->taille(), [&a] { return a.flux->suivant(); })
                    : services::ecrire_document(a.portees, documents, entete(a, "path"), entete(a, "options"), a.corps);
    if (!fait) return r.echouer(fait.erreur());
    r.repondre(nullptr);
  };
  // A write whose bytes are all there takes a Documents thread for the time of the disk; one that
  // waits for the page's pieces takes a thread of its own, so that a page that stops sending holds
  // no other write behind it.
  c.enregistrer("plugin:fs|write_file",
                [entiere = sur_la_voie(Voie::documents, ecrire), en_morceaux = sur_la_voie(Voie::ecritures, ecrire)](
                    Appel a, Reponse r) { (a.flux ? en_morceaux : entiere)(std::move(a), std::move(r)); });

  hote.scripts.emplace_back(TILVER_SCRIPT_NOTIFICATION);
  hote.scripts.emplace_back(TILVER_SCRIPT_OUVREUR);
}

}  // namespace tilver
