// The window `principale`: a GTK window holding the menu bar and the webview that
// shows the embedded interface under the host's scheme, or, when the page's process
// has ended twice within a minute, the host's own notice with a way to reload.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme.hpp"

namespace tilver {

// Top-level navigation stays on the embedded origin (and its blob: addresses).
bool navigation_admise(std::string_view adresse);
bool page_embarquee(std::string_view adresse);

// Whether the view's GL would run in software: no render node below `dri` (Mesa then
// falls back to llvmpipe), or Mesa told so (`forcer_logiciel`, LIBGL_ALWAYS_SOFTWARE's value).
bool rendu_logiciel(const std::filesystem::path& dri, const char* forcer_logiciel);

// The script world of the bridge's host side: page script cannot reach it.
inline constexpr const char* MONDE_PONT = "tilver-pont";

// What the window does when the page's process ends: reload it, unless it ended
// less than a minute before, then show the notice.
enum class SuiteArret { recharger, signaler };
SuiteArret suite_arret(std::optional<std::chrono::steady_clock::time_point> precedent,
                       std::chrono::steady_clock::time_point maintenant);

// Where the window's answers to its page go, for as long as the window lives. The page and the view
// are the main thread's; answers are queued from any thread, and delivered on the main thread.
struct Guichet {
  std::uint64_t page = 0;        // changes when another page replaces the one shown, or its process ends
  WebKitWebView* vue = nullptr;  // cleared once the view has gone
  struct Envoi {
    std::uint64_t page;   // the page that made the call
    std::string numero;   // the call's number, as the bridge's own world gave it
    std::string reponse;  // the JSON text of {ok, valeur} or {ok, erreur}
  };
  // Told once the answers given before an instant have reached the page.
  std::function<void(std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point)> livrees;
  std::mutex verrou;  // guards the two below
  std::vector<Envoi> file;
  bool livraison_prevue = false;
};

class Fenetre {
 public:
  explicit Fenetre(plateforme::Page page);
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
  static void sur_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static void sur_morceau(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static void sur_chargement(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void servir_requete(WebKitURISchemeRequest*, gpointer);
  static gboolean decider(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean sur_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static void sur_arret(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void sur_recharger(GtkButton*, gpointer);

  GtkWidget* panneau_arret();

  plateforme::Page p_;
  std::shared_ptr<Guichet> guichet_;
  WebKitWebContext* contexte_web_ = nullptr;
  WebKitUserContentManager* contenu_ = nullptr;
  GtkWindow* fenetre_ = nullptr;
  WebKitWebView* vue_ = nullptr;
  GtkStack* pile_ = nullptr;  // the view, or the notice that the page stopped
  GtkWidget* bouton_recharger_ = nullptr;
  std::optional<std::chrono::steady_clock::time_point> dernier_arret_;
};

// The default application menu (application, File, Edit, View, Window, Help).
GtkWidget* menu_application(GtkWindow* fenetre, WebKitWebView* vue, const Contexte& contexte);

}  // namespace tilver
