#include "lancer.h"

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bus.h"
#include "config.h"
#include "fenetre.h"
#include "hote.h"
#include "instance.h"
#include "plateforme.h"
#include "z85.h"

extern const char TILVER_PONT_JS[];
extern const char TILVER_PONT_ISOLE_JS[];

namespace tilver {

namespace {

[[noreturn]] void echec_demarrage(const std::string& description) {
    std::fprintf(stderr, "L'app TILVER n'a pas pu démarrer: %s\n", description.c_str());
    std::fflush(stderr);
    std::abort();
}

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
            pthread_setname_np(pthread_self(), "contexte-genere");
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

void remplacer(std::string& texte, const std::string& motif, const std::string& valeur) {
    const auto p = texte.find(motif);
    if (p != std::string::npos) texte.replace(p, motif.size(), valeur);
}

}  // namespace

ScriptsPont scripts_pont(const std::string& cle, const nlohmann::json& services, const std::string& systeme) {
    ScriptsPont s{TILVER_PONT_JS, TILVER_PONT_ISOLE_JS};
    remplacer(s.page, "@SERVICES@", services.dump());
    remplacer(s.page, "@SYSTEME@", nlohmann::json(systeme).dump());
    remplacer(s.isole, "@CLE@", nlohmann::json(cle).dump());
    return s;
}

int lancer(int argc, char** argv, const Lancement& lancement) {
    // Before anything else: a linking answer must not stay readable in /proc.
    const std::vector<std::string> arguments(argv, argv + argc);
    argc = effacer_liens_de_la_ligne(argc, argv);
    const std::string cle = nouvelle_cle_appel();
    const Contexte contexte = contexte_sur_son_fil();

    Aiguilleur commandes(contexte.permissions);
    LiensProfonds liens;
    std::vector<std::string> scripts;
    Fenetre* fenetre = nullptr;
    Hote hote{contexte, commandes, liens, scripts, [&fenetre](const std::string& evenement, const nlohmann::json& c) {
                  // Events may come from any thread: the window lives on the main one.
                  auto* envoi = new std::pair<std::string, nlohmann::json>(evenement, c);
                  struct Porteur {
                      Fenetre** fenetre;
                      std::pair<std::string, nlohmann::json>* envoi;
                  };
                  g_main_context_invoke(
                      nullptr,
                      [](gpointer d) -> gboolean {
                          std::unique_ptr<Porteur> p(static_cast<Porteur*>(d));
                          std::unique_ptr<std::pair<std::string, nlohmann::json>> e(p->envoi);
                          if (*p->fenetre != nullptr) (*p->fenetre)->emettre(e->first, e->second);
                          return G_SOURCE_REMOVE;
                      },
                      new Porteur{&fenetre, envoi});
              }};
    commandes.enregistrer("plugin:deep-link|get_current", [&liens](Appel, Reponse r) {
        const auto lot = liens.dernier();
        r.repondre(lot ? nlohmann::json(*lot) : nlohmann::json());
    });
    installer_modules(hote);
    liens.sur_lot([&hote](const std::vector<std::string>& lot) { hote.emettre("deep-link://new-url", lot); });

    if (!gtk_init_check(&argc, &argv)) echec_demarrage("cannot open display");

    GardeInstance garde = GardeInstance::prendre(chemin_socket(plateforme::dossier_socket(), contexte.identifiant),
                                                 ecrire_message_instance(plateforme::dossier_courant(), arguments));
    if (garde.issue() == IssueGarde::transmise) return 0;

    // A first launch opened by a "tilver:" address keeps it as the batch the page asks for.
    if (auto premiers = liens_des_arguments(arguments); !premiers.empty()) liens.recevoir(std::move(premiers));

    nlohmann::json services = nlohmann::json::object();
    const std::pair<const char*, const char*> membres[] = {
        {"opener", "ouvreur"}, {"notification", "notifications"}, {"deep-link", "liensProfonds"}, {"fs", "fichiers"}};
    for (const auto& [service, membre] : membres)
        if (commandes.offre_service(service)) services[membre] = true;
    ScriptsPont pont = scripts_pont(cle, services, plateforme::nom_systeme());
    for (const std::string& s : scripts) pont.page += "\n;" + s;
    if (!lancement.script_essai.empty()) pont.page += "\n;" + lancement.script_essai;

    g_set_application_name(contexte.produit.c_str());
    Fenetre principale(ReglagesFenetre{contexte, lancement.fichiers, commandes, cle, pont.page, pont.isole, lancement.page});
    fenetre = &principale;
    garde.ecouter([&principale, &liens](MessageInstance message) {
        principale.ramener();
        if (auto lot = liens_des_arguments(message.arguments); !lot.empty()) liens.recevoir(std::move(lot));
    });
    // Launchers hand "tilver:" addresses over the session bus (the desktop entry is D-Bus activatable).
    ServiceBus bus = ServiceBus::publier(contexte.identifiant,
                                         {[&principale] { principale.ramener(); },
                                          [&liens](std::vector<std::string> lot) { liens.recevoir(std::move(lot)); }});
    if (lancement.crochet) lancement.crochet(principale);
    // Asked to stop by the session: leave as a closed window does, removing the socket.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_main();
    fenetre = nullptr;
    return 0;
}

}  // namespace tilver
