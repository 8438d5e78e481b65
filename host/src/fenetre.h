// The window `principale`: a GTK window holding the menu bar and the webview that
// shows the embedded interface under the host's scheme.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "commandes.h"
#include "config.h"
#include "embarques.h"

namespace tilver {

// Top-level navigation stays on the embedded origin (and its blob: addresses).
bool navigation_admise(std::string_view adresse);
bool page_embarquee(std::string_view adresse);

// The script world of the bridge's host side: page script cannot reach it.
inline constexpr const char* MONDE_PONT = "tilver-pont";

struct ReglagesFenetre {
    const Contexte& contexte;
    const TableEmbarquee& fichiers;
    const Aiguilleur& commandes;
    std::string cle;
    std::string script_pont;   // the page's side of the bridge, then the services' scripts
    std::string script_isole;  // the side that holds the key, in the bridge's own world
    std::string page;         // the start page's path
};

class Fenetre {
public:
    explicit Fenetre(ReglagesFenetre reglages);
    Fenetre(const Fenetre&) = delete;
    Fenetre& operator=(const Fenetre&) = delete;
    ~Fenetre();

    // Brings the window back: out of the minimised state, shown, focused.
    void ramener();

    // Sends an event to the page (main thread only).
    void emettre(const std::string& evenement, const nlohmann::json& charge);

    GtkWindow* fenetre() const { return fenetre_; }
    WebKitWebView* vue() const { return vue_; }

private:
    static gboolean sur_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    static void servir_requete(WebKitURISchemeRequest*, gpointer);
    static gboolean decider(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean sur_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer);

    ReglagesFenetre r_;
    WebKitWebContext* contexte_web_ = nullptr;
    WebKitUserContentManager* contenu_ = nullptr;
    GtkWindow* fenetre_ = nullptr;
    WebKitWebView* vue_ = nullptr;
};

// The default application menu (application, File, Edit, View, Window, Help).
GtkWidget* menu_application(GtkWindow* fenetre, WebKitWebView* vue, const Contexte& contexte);

}  // namespace tilver
