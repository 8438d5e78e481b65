#include "lancer.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "config.hpp"
#include "hote.hpp"
#include "message_pont.hpp"
#include "plateforme.hpp"
#include "pont.hpp"
#include "z85.hpp"

namespace tilver {

namespace {

// The configuration is built on a thread of its own with an 8 MiB stack.
Contexte contexte_sur_son_fil() {
  struct Travail {
    std::optional<Contexte> contexte;
  } travail;
  pthread_attr_t attributs;
  pthread_attr_init(&attributs);
  pthread_attr_setstacksize(&attributs, 8u * 1024 * 1024);
  pthread_t fil;
  const int r = pthread_create(
      &fil, &attributs,
      [](void* d) -> void* {
        plateforme::nommer_fil("contexte-genere");
        static_cast<Travail*>(d)->contexte = construire_contexte();
        return nullptr;
      },
      &travail);
  pthread_attr_destroy(&attributs);
  if (r != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_join(fil, nullptr);
  if (!travail.contexte) {
    std::fprintf(stderr, "the generated context failed during its creation\n");
    std::exit(101);
  }
  return std::move(*travail.contexte);
}

int refuser_le_lancement(const std::string& texte) {
  std::fprintf(stderr, "%s\n", texte.c_str());
  return 1;
}

}  // namespace

int lancer(int argc, char** argv, const Lancement& lancement) {
  // Before anything else: a linking answer must not stay readable in /proc. A launcher may have
  // handed some outside the command line.
  std::vector<std::string> arguments(argv, argv + argc);
  effacer_liens_de_la_ligne(argc, argv);
  auto transmis = plateforme::liens_transmis();
  if (!transmis) return refuser_le_lancement(transmis.erreur());
  for (std::string& lien : transmis.valeur()) arguments.push_back(std::move(lien));
  // The addresses arrive whole or not at all: over the bound, the launch ends saying so.
  if (liens_trop_longs(liens_des_arguments(arguments))) return refuser_le_lancement(TEXTE_LIENS_TROP_LONGS);
  const std::string cle = nouvelle_cle_appel();
  const Contexte contexte = contexte_sur_son_fil();

  Aiguilleur commandes(contexte.permissions);
  LiensProfonds liens;
  const auto livraisons = std::make_shared<Livraisons>();
  RegistreFlux flux(lancement.delai_morceau, livraisons);
  std::vector<std::string> scripts;
  Hote hote{contexte, commandes, liens, scripts, plateforme::emettre};
  commandes.enregistrer("plugin:deep-link|get_current", [&liens](Appel, Reponse r) {
    const auto lot = liens.dernier();
    r.repondre(lot ? nlohmann::json(*lot) : nlohmann::json());
  });
  installer_modules(hote);
  liens.sur_lot([&hote](const std::vector<std::string>& lot) { hote.emettre("deep-link://new-url", lot); });

  // Once this launch is the running instance: what its window shows.
  const auto preparer = [&]() -> plateforme::Page {
    // A first launch opened by a "tilver:" address keeps it as the batch the page asks for.
    if (auto premiers = liens_des_arguments(arguments); !premiers.empty()) liens.recevoir(std::move(premiers));
    nlohmann::json services = nlohmann::json::object();
    const std::pair<const char*, const char*> membres[] = {
        {"opener", "ouvreur"}, {"notification", "notifications"}, {"deep-link", "liensProfonds"}, {"fs", "fichiers"}};
    for (const auto& [service, membre] : membres)
      if (commandes.offre_service(service)) services[membre] = true;
    ScriptsPont pont = scripts_pont({plateforme::script_pont(), plateforme::script_pont_isole()}, cle, services,
                                    plateforme::nom_systeme());
    for (const std::string& s : scripts) pont.page += "\n;" + s;
    if (!lancement.script_essai.empty()) pont.page += "\n;" + lancement.script_essai;
    return {contexte,
            lancement.fichiers,
            lancement.page,
            std::move(pont.page),
            std::move(pont.isole),
            [&](std::string texte, Reponse reponse) {
              recevoir_message(std::move(texte), {commandes, cle, contexte.fenetre.label, &flux}, std::move(reponse));
            },
            [&](std::string texte, Reponse reponse) {
              recevoir_morceau(std::move(texte), {commandes, cle, contexte.fenetre.label, &flux}, std::move(reponse));
            },
            [livraisons](auto debut, auto fin) { livraisons->livrees(debut, fin); }};
  };
  return plateforme::executer({contexte.identifiant, contexte.produit, arguments, preparer,
                               [&liens](std::vector<std::string> lot) { liens.recevoir(std::move(lot)); },
                               lancement.crochet});
}

}  // namespace tilver
