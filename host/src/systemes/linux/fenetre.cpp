#include "fenetre.hpp"

#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace tilver {

namespace {

constexpr const char* CANAL = "tilverHote";
constexpr const char* CANAL_MORCEAUX = "tilverMorceau";

bool commence_par(std::string_view texte, std::string_view debut) { return texte.substr(0, debut.size()) == debut; }

struct Libre {
  void operator()(gchar* p) const { g_free(p); }
};
using Texte = std::unique_ptr<gchar, Libre>;

// The benchmark measures the other policy too; nothing else sets this.
WebKitHardwareAccelerationPolicy politique_acceleration() {
  const char* choix = std::getenv("TILVER_BANC_ACCELERATION");
  if (g_strcmp0(choix, "toujours") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (g_strcmp0(choix, "jamais") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  // With GL in software, compositing costs about 100 MiB more and drops frames of the
  // swipe and sheet animations, which painting without it keeps at the display's rate.
  return rendu_logiciel("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE")) ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                                          : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

}  // namespace

bool rendu_logiciel(const std::filesystem::path& dri, const char* forcer_logiciel) {
  if (forcer_logiciel != nullptr && *forcer_logiciel != '\0' && g_strcmp0(forcer_logiciel, "0") != 0 &&
      g_ascii_strcasecmp(forcer_logiciel, "false") != 0)
    return true;
  std::error_code ec;
  for (const auto& entree : std::filesystem::directory_iterator(dri, ec))
    if (entree.path().filename().string().rfind("renderD", 0) == 0) return false;
  return true;
}

bool page_embarquee(std::string_view adresse) {
  const std::string origine = ORIGINE_PAGES;
  return adresse == origine || commence_par(adresse, origine + "/");
}

bool navigation_admise(std::string_view adresse) {
  return page_embarquee(adresse) || commence_par(adresse, std::string("blob:") + ORIGINE_PAGES + "/");
}

void Fenetre::servir_requete(WebKitURISchemeRequest* requete, gpointer donnee) {
  const auto* f = static_cast<Fenetre*>(donnee);
  ReponsePage page = servir(f->p_.fichiers, webkit_uri_scheme_request_get_uri(requete));
  const gsize taille = page.corps.size();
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
  webkit_uri_scheme_response_set_http_headers(reponse, entetes);
  webkit_uri_scheme_request_finish_with_response(requete, reponse);
  g_object_unref(reponse);
}

namespace {

// A text as a JSON string literal that a script can hold: JSON escapes every quote, backslash and
// control character, and the two line separators that older engines end a literal at are escaped
// too, so nothing in the text can end the literal or the script. Invalid UTF-8 becomes U+FFFD.
std::string litteral(const std::string& texte) {
  std::string l = nlohmann::json(texte).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (auto p = l.find("\xE2\x80"); p != std::string::npos; p = l.find("\xE2\x80", p + 1)) {
    if (p + 2 < l.size() && (l[p + 2] == '\xA8' || l[p + 2] == '\xA9'))
      l.replace(p, 3, l[p + 2] == '\xA8' ? "\\u2028" : "\\u2029");
  }
  return l;
}

// One script holds the answers ready at once, up to about this many bytes.
constexpr std::size_t LOT_MAX = 4u << 20;

// What the last script of a delivery tells once it has run in the page.
struct Livraison {
  std::weak_ptr<Guichet> guichet;
  std::chrono::steady_clock::time_point debut;
};

void dire_livrees(const Guichet& guichet, std::chrono::steady_clock::time_point debut) {
  if (guichet.livrees) guichet.livrees(debut, std::chrono::steady_clock::now());
}

void script_livre(GObject* vue, GAsyncResult* resultat, gpointer donnee) {
  const std::unique_ptr<Livraison> livraison(static_cast<Livraison*>(donnee));
  GError* erreur = nullptr;
  // Its value (undefined) is let go at once.
  if (JSCValue* valeur = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vue), resultat, &erreur))
    g_object_unref(valeur);
  g_clear_error(&erreur);
  if (const std::shared_ptr<Guichet> g = livraison->guichet.lock()) dire_livrees(*g, livraison->debut);
}

// Delivers the answers waiting, on the main thread, as one script run in the bridge's own world,
// where `__tilverReponses` hands each to the call waiting under its number. Nothing of the script
// engine is held here or anywhere in the window's process: the answer goes as text, and the page's
// own process makes its values. A page that has gone (another one replaced it, its process ended,
// the window closed) gets nothing: its bridge's world has gone with it.
gboolean livrer_sur_fil_principal(gpointer donnee) {
  const std::shared_ptr<Guichet> guichet = static_cast<std::weak_ptr<Guichet>*>(donnee)->lock();
  if (!guichet) return G_SOURCE_REMOVE;
  const auto debut = std::chrono::steady_clock::now();
  std::vector<Guichet::Envoi> file;
  {
    std::lock_guard garde(guichet->verrou);
    file.swap(guichet->file);
    guichet->livraison_prevue = false;
  }
  std::string script;
  const auto lancer = [&](bool dernier) {
    if (script.empty()) {
      if (dernier) dire_livrees(*guichet, debut);  // nothing left for the page shown now
      return;
    }
    script += "]);";
    // Scripts run in order: the last one says when all have.
    webkit_web_view_evaluate_javascript(guichet->vue, script.c_str(), static_cast<gssize>(script.size()), MONDE_PONT,
                                        nullptr, nullptr, dernier ? script_livre : nullptr,
                                        dernier ? new Livraison{guichet, debut} : nullptr);
    script.clear();
  };
  for (const Guichet::Envoi& e : file) {
    if (guichet->vue == nullptr || e.page != guichet->page) continue;
    if (!script.empty() && script.size() + e.reponse.size() > LOT_MAX) lancer(false);
    script += script.empty() ? "window.__tilverReponses && window.__tilverReponses([" : ",";
    script += "[" + litteral(e.numero) + "," + litteral(e.reponse) + "]";
  }
  lancer(true);
  return G_SOURCE_REMOVE;
}

// The answer of the call numbered `numero`, from the page shown now. Called once, from any thread:
// the answer waits in the window's queue, and the main thread delivers what is there.
Reponse reponse_pour(std::string numero, const std::shared_ptr<Guichet>& guichet) {
  return Reponse([faible = std::weak_ptr<Guichet>(guichet), page = guichet->page,
                  numero = std::move(numero)](Resultat<nlohmann::json> r) {
    const std::shared_ptr<Guichet> g = faible.lock();
    if (!g) return;  // the window has gone
    nlohmann::json enveloppe = r.ok() ? nlohmann::json{{"ok", true}, {"valeur", r.valeur()}}
                                      : nlohmann::json{{"ok", false}, {"erreur", r.erreur()}};
    std::string texte = enveloppe.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    bool prevoir = false;
    {
      std::lock_guard garde(g->verrou);
      g->file.push_back({page, numero, std::move(texte)});
      prevoir = !std::exchange(g->livraison_prevue, true);
    }
    // Always queued, even when the main loop does not run (before it starts, once it has ended),
    // so that WebKit is only ever touched on the main thread.
    if (prevoir)
      g_idle_add_full(G_PRIORITY_DEFAULT, livrer_sur_fil_principal, new std::weak_ptr<Guichet>(g),
                      [](gpointer p) { delete static_cast<std::weak_ptr<Guichet>*>(p); });
  });
}

// The built-in window icon: the interface's own small icon, so the window has one
// even before the desktop entry is installed.
// Created for this person alone (0700), and tightened when an earlier version left it open.
void dossier_prive(const std::string& chemin) {
  if (g_mkdir_with_parents(chemin.c_str(), 0700) == 0) g_chmod(chemin.c_str(), 0700);
}

void poser_icone(GtkWindow* fenetre, const TableEmbarquee& fichiers) {
  const FichierEmbarque* f = fichiers.trouver("/favicon-32.png");
  if (f == nullptr) return;
  const auto octets = decompresser(f->comprime);
  if (!octets) return;
  GdkPixbufLoader* lecteur = gdk_pixbuf_loader_new();
  const bool lu = gdk_pixbuf_loader_write(lecteur, reinterpret_cast<const guchar*>(octets.valeur().data()),
                                          octets.valeur().size(), nullptr) &&
                  gdk_pixbuf_loader_close(lecteur, nullptr);
  if (lu) {
    if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(lecteur)) gtk_window_set_icon(fenetre, image);
  }
  g_object_unref(lecteur);
}

}  // namespace

namespace {

// The message's text: the value and its context are WebKit's, and stay within the signal.
std::string texte_du_message(WebKitJavascriptResult* resultat) {
  JSCValue* valeur = webkit_javascript_result_get_js_value(resultat);
  // One JSON text: WebKit carries a text of any nesting, where a deep object could be lost on the way.
  Texte brut(jsc_value_is_string(valeur) ? jsc_value_to_string(valeur) : nullptr);
  return brut ? brut.get() : "";
}

// The call's number, which the bridge's own world writes before the call's text and a line break:
// its load's name and a count. Nothing when there is none (the bridge's world always writes one).
std::optional<std::string> numero_de(std::string& texte) {
  const auto fin = texte.find('\n');
  if (fin == std::string::npos || fin == 0 || fin > 80) return std::nullopt;
  std::string numero = texte.substr(0, fin);
  if (numero.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_:") !=
      std::string::npos)
    return std::nullopt;
  texte.erase(0, fin + 1);
  return numero;
}

}  // namespace

// Each message is taken at once and answered later by its number; no reply handle is kept.
void Fenetre::sur_message(WebKitUserContentManager*, WebKitJavascriptResult* resultat, gpointer donnee) {
  auto* f = static_cast<Fenetre*>(donnee);
  std::string texte = texte_du_message(resultat);
  if (auto numero = numero_de(texte)) f->p_.recevoir(std::move(texte), reponse_pour(std::move(*numero), f->guichet_));
}

void Fenetre::sur_morceau(WebKitUserContentManager*, WebKitJavascriptResult* resultat, gpointer donnee) {
  auto* f = static_cast<Fenetre*>(donnee);
  std::string texte = texte_du_message(resultat);
  if (auto numero = numero_de(texte))
    f->p_.recevoir_morceau(std::move(texte), reponse_pour(std::move(*numero), f->guichet_));
}

void Fenetre::sur_chargement(WebKitWebView*, WebKitLoadEvent evenement, gpointer donnee) {
  // Another page replaces the one that asked: answers still on their way are for no one.
  if (evenement == WEBKIT_LOAD_COMMITTED) ++static_cast<Fenetre*>(donnee)->guichet_->page;
}

gboolean Fenetre::decider(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* adresse = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (adresse == nullptr || !navigation_admise(adresse)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean Fenetre::sur_permission(WebKitWebView* vue, WebKitPermissionRequest* demande, gpointer) {
  const char* adresse = webkit_web_view_get_uri(vue);
  const bool embarquee = adresse != nullptr && page_embarquee(adresse);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(demande) && embarquee) webkit_permission_request_allow(demande);
  else webkit_permission_request_deny(demande);
  return TRUE;
}

Fenetre::Fenetre(plateforme::Page page) : p_(std::move(page)), guichet_(std::make_shared<Guichet>()) {
  guichet_->livrees = p_.livrees;
  const std::string& id = p_.contexte.identifiant;
  const std::string donnees = plateforme::dossier_donnees(id);
  const std::string cache = plateforme::dossier_cache(id);
  dossier_prive(donnees);
  dossier_prive(cache);
  WebKitWebsiteDataManager* gestion = webkit_website_data_manager_new("base-data-directory", donnees.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  contexte_web_ = webkit_web_context_new_with_website_data_manager(gestion);
  g_object_unref(gestion);
  // The web content runs in WebKit's sandbox (bubblewrap, with a filtered bus proxy).
  webkit_web_context_set_sandbox_enabled(contexte_web_, TRUE);
  webkit_web_context_set_cache_model(contexte_web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(contexte_web_, SCHEMA_PAGES, servir_requete, this, nullptr);
  WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte_web_);
  webkit_security_manager_register_uri_scheme_as_secure(securite, SCHEMA_PAGES);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, SCHEMA_PAGES);

  contenu_ = webkit_user_content_manager_new();
  const std::string motif = std::string(ORIGINE_PAGES) + "/*";
  const char* permis[] = {motif.c_str(), nullptr};
  // Both run in the top frame only: a frame gets neither the bridge nor the handler's world.
  WebKitUserScript* isole =
      webkit_user_script_new_for_world(p_.script_isole.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, MONDE_PONT, permis, nullptr);
  webkit_user_content_manager_add_script(contenu_, isole);
  webkit_user_script_unref(isole);
  WebKitUserScript* script = webkit_user_script_new(p_.script_pont.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permis, nullptr);
  webkit_user_content_manager_add_script(contenu_, script);
  webkit_user_script_unref(script);
  // Plain messages: the host keeps no reply handle, nor any value of the script engine, past the
  // signal; the answers go back as scripts run in the same world (livrer_sur_fil_principal).
  g_signal_connect(contenu_, (std::string("script-message-received::") + CANAL).c_str(), G_CALLBACK(sur_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(contenu_, CANAL, MONDE_PONT);
  g_signal_connect(contenu_, (std::string("script-message-received::") + CANAL_MORCEAUX).c_str(),
                   G_CALLBACK(sur_morceau), this);
  webkit_user_content_manager_register_script_message_handler_in_world(contenu_, CANAL_MORCEAUX, MONDE_PONT);

  WebKitSettings* reglages_web = webkit_settings_new();
  webkit_settings_set_enable_media_stream(reglages_web, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(reglages_web, FALSE);
  webkit_settings_set_enable_developer_extras(reglages_web, FALSE);
  webkit_settings_set_hardware_acceleration_policy(reglages_web, politique_acceleration());
  vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte_web_, "user-content-manager",
                                      contenu_, "settings", reglages_web, nullptr));
  g_object_unref(reglages_web);
  g_signal_connect(vue_, "decide-policy", G_CALLBACK(decider), this);
  g_signal_connect(vue_, "permission-request", G_CALLBACK(sur_permission), this);
  g_signal_connect(vue_, "web-process-terminated", G_CALLBACK(sur_arret), this);
  g_signal_connect(vue_, "load-changed", G_CALLBACK(sur_chargement), this);
  guichet_->vue = vue_;
  g_object_add_weak_pointer(G_OBJECT(vue_), reinterpret_cast<gpointer*>(&guichet_->vue));
  // A dropped file must never replace the interface.
  gtk_drag_dest_unset(GTK_WIDGET(vue_));

  const ConfigFenetre& cf = p_.contexte.fenetre;
  fenetre_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(fenetre_, cf.titre.c_str());
  gtk_window_set_role(fenetre_, cf.label.c_str());
  gtk_window_set_default_size(fenetre_, cf.largeur, cf.hauteur);
  gtk_window_set_resizable(fenetre_, cf.redimensionnable);
  GdkGeometry limites{};
  limites.min_width = cf.largeur_min;
  limites.min_height = cf.hauteur_min;
  gtk_window_set_geometry_hints(fenetre_, nullptr, &limites, GDK_HINT_MIN_SIZE);
  gtk_window_set_icon_name(fenetre_, id.c_str());
  poser_icone(fenetre_, p_.fichiers);

  GtkWidget* boite = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(boite), menu_application(fenetre_, vue_, p_.contexte), FALSE, FALSE, 0);
  pile_ = GTK_STACK(gtk_stack_new());
  gtk_stack_add_named(pile_, GTK_WIDGET(vue_), "page");
  gtk_stack_add_named(pile_, panneau_arret(), "arret");
  gtk_box_pack_start(GTK_BOX(boite), GTK_WIDGET(pile_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(fenetre_), boite);
  g_signal_connect(fenetre_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { plateforme::quitter(); }), nullptr);

  const std::string adresse = std::string(ORIGINE_PAGES) + "/" + p_.chemin;
  webkit_web_view_load_uri(vue_, adresse.c_str());
  gtk_widget_show_all(GTK_WIDGET(fenetre_));
  gtk_stack_set_visible_child_name(pile_, "page");
  gtk_widget_grab_focus(GTK_WIDGET(vue_));
}

SuiteArret suite_arret(std::optional<std::chrono::steady_clock::time_point> precedent,
                       std::chrono::steady_clock::time_point maintenant) {
  return precedent && maintenant - *precedent < std::chrono::minutes(1) ? SuiteArret::signaler : SuiteArret::recharger;
}

// Built by the host itself: the page that would say so is the one that stopped.
GtkWidget* Fenetre::panneau_arret() {
  GtkWidget* boite = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(boite, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(boite, GTK_ALIGN_CENTER);
  GtkWidget* titre = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(titre), "<big><b>La page s'est arrêtée</b></big>");
  GtkWidget* texte = gtk_label_new("Elle s'est arrêtée deux fois en moins d'une minute.");
  gtk_label_set_line_wrap(GTK_LABEL(texte), TRUE);
  gtk_label_set_justify(GTK_LABEL(texte), GTK_JUSTIFY_CENTER);
  bouton_recharger_ = gtk_button_new_with_mnemonic("_Recharger la page");
  gtk_widget_set_halign(bouton_recharger_, GTK_ALIGN_CENTER);
  g_signal_connect(bouton_recharger_, "clicked", G_CALLBACK(sur_recharger), this);
  gtk_box_pack_start(GTK_BOX(boite), titre, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(boite), texte, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(boite), bouton_recharger_, FALSE, FALSE, 0);
  return boite;
}

void Fenetre::sur_arret(WebKitWebView* vue, WebKitWebProcessTerminationReason raison, gpointer donnee) {
  auto* f = static_cast<Fenetre*>(donnee);
  // The page that asked has gone with its process.
  ++f->guichet_->page;
  if (raison == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto maintenant = std::chrono::steady_clock::now();
  const SuiteArret suite = suite_arret(f->dernier_arret_, maintenant);
  f->dernier_arret_ = maintenant;
  if (suite == SuiteArret::recharger) {
    std::fprintf(stderr, "tilver: the page's process ended; reloading the page\n");
    // Once WebKit is done with the process that ended: a new one started from within its
    // own signal does not come up under the sandbox.
    g_idle_add(
        [](gpointer v) -> gboolean {
          webkit_web_view_reload(WEBKIT_WEB_VIEW(v));
          return G_SOURCE_REMOVE;
        },
        vue);
    return;
  }
  std::fprintf(stderr, "tilver: the page's process ended again within a minute; showing the notice\n");
  gtk_stack_set_visible_child_name(f->pile_, "arret");
  gtk_widget_grab_focus(f->bouton_recharger_);
}

void Fenetre::sur_recharger(GtkButton*, gpointer donnee) {
  auto* f = static_cast<Fenetre*>(donnee);
  std::fprintf(stderr, "tilver: reloading the page at the person's request\n");
  gtk_stack_set_visible_child_name(f->pile_, "page");
  webkit_web_view_reload(f->vue_);
  gtk_widget_grab_focus(GTK_WIDGET(f->vue_));
}

Fenetre::~Fenetre() {
  // Answers still on their way find no window and are dropped.
  if (guichet_->vue != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(guichet_->vue), reinterpret_cast<gpointer*>(&guichet_->vue));
  guichet_->vue = nullptr;
  guichet_.reset();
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
  if (adresse == nullptr || !page_embarquee(adresse)) return;
  const auto json = [](const nlohmann::json& v) {
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  const std::string script =
      "window.__tilverRecevoir && window.__tilverRecevoir(" + json(evenement) + ", " + json(charge) + ");";
  webkit_web_view_evaluate_javascript(vue_, script.c_str(), -1, MONDE_PONT, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tilver
