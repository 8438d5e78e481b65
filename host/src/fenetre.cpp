/*
 * Builds the GTK window around one WebKit view and carries traffic between the page and the host.
 * The constructor sets up the web context with its scheme, then the content manager with its
 * scripts and message channel, then the view made from both; the load comes last, so the first
 * page finds everything in place. Page requests are answered from the embedded table, page
 * messages go to the command dispatcher, whose answers return on the main thread, and emettre
 * pushes events the other way. WebKit callbacks receive the Fenetre pointer as user data, so the
 * object must keep its address.
 */
#include "fenetre.h"

#include <libsoup/soup.h>

#include "message_pont.h"
#include "plateforme.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace tilver {

namespace {

constexpr const char* CANAL = "tilverHote";

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool commence_par(std::string_view texte, std::string_view debut) { return texte.substr(0, debut.size()) == debut; }

struct Libre {
    void operator()(gchar* p) const { g_free(p); }
};
using Texte = std::unique_ptr<gchar, Libre>;

}  // namespace

bool page_embarquee(std::string_view adresse) {
    const std::string origine = ORIGINE_PAGES;
    // The slash is part of the test: with origin O, "O/index.html" passes, while
    // "O.autre/index.html", which merely begins with the same letters, does not.
    return adresse == origine || commence_par(adresse, origine + "/");
}

bool navigation_admise(std::string_view adresse) {
    // A blob: address carries its creator's origin after the prefix, so the same origin-plus-slash
    // test applies to it.
    return page_embarquee(adresse) || commence_par(adresse, std::string("blob:") + ORIGINE_PAGES + "/");
}

void Fenetre::servir_requete(WebKitURISchemeRequest* requete, gpointer donnee) {
    const auto* f = static_cast<Fenetre*>(donnee);
    ReponsePage page = servir(f->r_.fichiers, webkit_uri_scheme_request_get_uri(requete));
    const gsize taille = page.corps.size();
    // g_bytes_new copies the body, so the stream stays readable after `page` is destroyed at the
    // return. Each object below holds its own reference to the one before, which lets the local
    // reference go at once.
    GBytes* octets = g_bytes_new(page.corps.data(), taille);
    GInputStream* flux = g_memory_input_stream_new_from_bytes(octets);
    g_bytes_unref(octets);
    WebKitURISchemeResponse* reponse = webkit_uri_scheme_response_new(flux, static_cast<gint64>(taille));
    g_object_unref(flux);
    webkit_uri_scheme_response_set_status(reponse, static_cast<guint>(page.statut), nullptr);
    webkit_uri_scheme_response_set_content_type(reponse, page.type.c_str());
    SoupMessageHeaders* entetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(entetes, "Access-Control-Allow-Origin", ORIGINE_PAGES);
    soup_message_headers_append(entetes, "Content-Type", page.type.c_str());
    // The response takes ownership of the headers here; they must not be released afterwards.
    webkit_uri_scheme_response_set_http_headers(reponse, entetes);
    webkit_uri_scheme_request_finish_with_response(requete, reponse);
    g_object_unref(reponse);
}

namespace {

// Delivers one answer to the page on the main thread, as {ok, valeur} or {ok, erreur}:
// the bridge script turns a refusal into a rejection with the plain text.
struct Livraison {
    WebKitScriptMessageReply* reponse;
    JSCContext* contexte;
    std::string json;
};

gboolean livrer_sur_fil_principal(gpointer donnee) {
    // Takes back ownership of the raw pointer that reponse_pour handed to the main context, so the
    // delivery is freed on return.
    std::unique_ptr<Livraison> l(static_cast<Livraison*>(donnee));
    JSCValue* valeur = jsc_value_new_from_json(l->contexte, l->json.c_str());
    // A text that gives no value is answered as JavaScript null, so the page's promise still
    // settles.
    if (valeur == nullptr) valeur = jsc_value_new_null(l->contexte);
    webkit_script_message_reply_return_value(l->reponse, valeur);
    g_object_unref(valeur);
    // These two releases balance the references taken in reponse_pour, and must follow the last
    // use of the reply and the context.
    webkit_script_message_reply_unref(l->reponse);
    g_object_unref(l->contexte);
    return G_SOURCE_REMOVE;
}

// Wraps a WebKit reply as a callback that may be called after the signal handler has returned,
// from another thread if need be. The references taken here keep the reply and its context alive
// until then; one delivery releases both, so the callback is good for a single call.
Reponse reponse_pour(WebKitScriptMessageReply* reponse, JSCContext* contexte) {
    webkit_script_message_reply_ref(reponse);
    g_object_ref(contexte);
    auto porteur = std::make_shared<Livraison>(Livraison{reponse, contexte, {}});
    return Reponse([porteur](Resultat<nlohmann::json> r) {
        nlohmann::json enveloppe = r.ok() ? nlohmann::json{{"ok", true}, {"valeur", r.valeur()}}
                                          : nlohmann::json{{"ok", false}, {"erreur", r.erreur()}};
        // With the replace handler, invalid UTF-8 in a result becomes replacement characters; the
        // default handler would throw and leave the page without an answer.
        auto* l = new Livraison{porteur->reponse, porteur->contexte,
                                enveloppe.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
        // Runs at once when the caller can own the default main context, otherwise queues the
        // delivery there. JavaScript values are thus built on the main thread.
        g_main_context_invoke(nullptr, livrer_sur_fil_principal, l);
    });
}

// The built-in window icon: the interface's own small icon, so the window has one
// even before the desktop entry is installed.
void poser_icone(GtkWindow* fenetre, const TableEmbarquee& fichiers) {
    const FichierEmbarque* f = fichiers.trouver("/favicon-32.png");
    if (f == nullptr) return;
    const auto octets = decompresser(f->comprime);
    if (!octets) return;
    GdkPixbufLoader* lecteur = gdk_pixbuf_loader_new();
    // Closing completes the decoding, so the picture is read only after both calls succeed. A
    // failed write closes the loader itself, which is why the close can be skipped then.
    const bool lu = gdk_pixbuf_loader_write(lecteur, reinterpret_cast<const guchar*>(octets.valeur().data()),
                                            octets.valeur().size(), nullptr) &&
                    gdk_pixbuf_loader_close(lecteur, nullptr);
    if (lu) {
        // The picture belongs to the loader; the window takes its own reference before the loader
        // is released.
        if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(lecteur)) gtk_window_set_icon(fenetre, image);
    }
    g_object_unref(lecteur);
}

}  // namespace

gboolean Fenetre::sur_message(WebKitUserContentManager*, JSCValue* valeur, WebKitScriptMessageReply* reply,
                              gpointer donnee) {
    auto* f = static_cast<Fenetre*>(donnee);
    Reponse reponse = reponse_pour(reply, jsc_value_get_context(valeur));
    // One JSON text: WebKit carries a text of any nesting, where a deep object could be lost on the way.
    Texte brut(jsc_value_is_string(valeur) ? jsc_value_to_string(valeur) : nullptr);
    // A message that is not a string travels on as an empty text, so it follows the same path as
    // the others, with its reply attached.
    std::string texte = brut ? brut.get() : "";
    brut.reset();
    // The key and the window label come from the host's own settings, not from the message.
    recevoir_message(std::move(texte), {f->r_.commandes, f->r_.cle, f->r_.contexte.fenetre.label}, std::move(reponse));
    // TRUE tells WebKit that the reply is taken care of, even if it comes later.
    return TRUE;
}

gboolean Fenetre::decider(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* adresse = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (adresse == nullptr || !navigation_admise(adresse)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // Admitted navigations and the other decision types fall through to WebKit's default handling.
    return FALSE;
}

gboolean Fenetre::sur_permission(WebKitWebView* vue, WebKitPermissionRequest* demande, gpointer) {
    const char* adresse = webkit_web_view_get_uri(vue);
    // The view has no address before its first load, and a blob: address does not pass
    // page_embarquee; both lead to a denial.
    const bool embarquee = adresse != nullptr && page_embarquee(adresse);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(demande) && embarquee)
        webkit_permission_request_allow(demande);
    else
        webkit_permission_request_deny(demande);
    return TRUE;
}

// The settings hold references to the context, the file table and the dispatcher, so those three
// must outlive the window.
Fenetre::Fenetre(ReglagesFenetre reglages) : r_(std::move(reglages)) {
    const std::string& id = r_.contexte.identifiant;
    const std::string donnees = plateforme::dossier_donnees(id);
    const std::string cache = plateforme::dossier_cache(id);
    WebKitWebsiteDataManager* gestion = webkit_website_data_manager_new(
        "base-data-directory", donnees.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    contexte_web_ = webkit_web_context_new_with_website_data_manager(gestion);
    g_object_unref(gestion);
    // The web content runs in WebKit's sandbox (bubblewrap, with a filtered bus proxy).
    webkit_web_context_set_sandbox_enabled(contexte_web_, TRUE);
    webkit_web_context_set_cache_model(contexte_web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(contexte_web_, SCHEMA_PAGES, servir_requete, this, nullptr);
    WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte_web_);
    // Media capture is offered to secure contexts only, so the scheme has to count as one. CORS is
    // enabled next to it, and servir_requete sends the matching header.
    webkit_security_manager_register_uri_scheme_as_secure(securite, SCHEMA_PAGES);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, SCHEMA_PAGES);

    contenu_ = webkit_user_content_manager_new();
    const std::string motif = std::string(ORIGINE_PAGES) + "/*";
    // A null-terminated allow list: both scripts are injected only into pages under the embedded
    // origin.
    const char* permis[] = {motif.c_str(), nullptr};
    // Both run in the top frame only: a frame gets neither the bridge nor the handler's world.
    WebKitUserScript* isole = webkit_user_script_new_for_world(
        r_.script_isole.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        MONDE_PONT, permis, nullptr);
    webkit_user_content_manager_add_script(contenu_, isole);
    webkit_user_script_unref(isole);
    WebKitUserScript* script =
        webkit_user_script_new(r_.script_pont.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permis, nullptr);
    webkit_user_content_manager_add_script(contenu_, script);
    webkit_user_script_unref(script);
    // Connected before the channel is registered, so no message can arrive unheard. The signal's
    // detail must be the very name registered below.
    g_signal_connect(contenu_, (std::string("script-message-with-reply-received::") + CANAL).c_str(),
                     G_CALLBACK(sur_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(contenu_, CANAL, MONDE_PONT);

    WebKitSettings* reglages_web = webkit_settings_new();
    webkit_settings_set_enable_media_stream(reglages_web, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(reglages_web, FALSE);
    webkit_settings_set_enable_developer_extras(reglages_web, FALSE);
#ifdef TILVER_ESSAI
    webkit_settings_set_enable_write_console_messages_to_stdout(reglages_web, TRUE);
#endif
    // The context and the content manager can be given only at construction, hence g_object_new.
    // The view keeps its own references to them.
    vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte_web_, "user-content-manager",
                                        contenu_, "settings", reglages_web, nullptr));
    g_object_unref(reglages_web);
    g_signal_connect(vue_, "decide-policy", G_CALLBACK(decider), this);
    g_signal_connect(vue_, "permission-request", G_CALLBACK(sur_permission), this);
    // A dropped file must never replace the interface.
    gtk_drag_dest_unset(GTK_WIDGET(vue_));

    const ConfigFenetre& cf = r_.contexte.fenetre;
    fenetre_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(fenetre_, cf.titre.c_str());
    gtk_window_set_role(fenetre_, cf.label.c_str());
    gtk_window_set_default_size(fenetre_, cf.largeur, cf.hauteur);
    gtk_window_set_resizable(fenetre_, cf.redimensionnable);
    GdkGeometry limites{};
    limites.min_width = cf.largeur_min;
    limites.min_height = cf.hauteur_min;
    // The mask names the minimum size alone, so the zeros left in the other fields are ignored.
    gtk_window_set_geometry_hints(fenetre_, nullptr, &limites, GDK_HINT_MIN_SIZE);
    // The theme name is set first and the embedded picture after it; the name remains in use when
    // that picture is missing or does not decode.
    gtk_window_set_icon_name(fenetre_, id.c_str());
    poser_icone(fenetre_, r_.fichiers);

    GtkWidget* boite = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(boite), menu_application(fenetre_, vue_, r_.contexte), FALSE, FALSE, 0);
    // The view takes all the height the menu leaves, and the box becomes its owner.
    gtk_box_pack_start(GTK_BOX(boite), GTK_WIDGET(vue_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(fenetre_), boite);
    g_signal_connect(fenetre_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    const std::string adresse = std::string(ORIGINE_PAGES) + "/" + r_.page;
    webkit_web_view_load_uri(vue_, adresse.c_str());
    gtk_widget_show_all(GTK_WIDGET(fenetre_));
    gtk_widget_grab_focus(GTK_WIDGET(vue_));
}

// Releases the two objects the constructor still holds a reference to. The window and the view are
// left out: GTK owns the first, and its container the second.
Fenetre::~Fenetre() {
    g_clear_object(&contenu_);
    g_clear_object(&contexte_web_);
}

void Fenetre::ramener() {
    gtk_window_deiconify(fenetre_);
    gtk_widget_show(GTK_WIDGET(fenetre_));
    gtk_window_present(fenetre_);
}

void Fenetre::emettre(const std::string& evenement, const nlohmann::json& charge) {
    const char* adresse = webkit_web_view_get_uri(vue_);
    // An event is dropped silently when the view is not showing an embedded page.
    if (adresse == nullptr || !page_embarquee(adresse)) return;
    const auto json = [](const nlohmann::json& v) {
        return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // JSON text serves as JavaScript literals, so quotes in the data cannot end the call early:
    // event "a" with [1] gives the arguments ("a", [1]). The && makes the script do nothing while
    // the page has no receiver yet.
    const std::string script =
        "window.__tilverRecevoir && window.__tilverRecevoir(" + json(evenement) + ", " + json(charge) + ");";
    webkit_web_view_evaluate_javascript(vue_, script.c_str(), -1, MONDE_PONT, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tilver
