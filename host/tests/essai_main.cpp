// Test build of the host: the same window, with fixture pages embedded under
// "/essai/" and a script run in the page once it has loaded.
//   TILVER_ESSAI_PAGE    start page instead of "index.html"
//   TILVER_ESSAI_SCRIPT  file holding the body of an async function run in the page;
//                        its JSON result is printed as one line "ESSAI <json>"
//   TILVER_ESSAI_FERMER  "1": close the window once the result is printed
//   TILVER_ESSAI_MONDE   script world the script runs in (the page's own by default)
//   TILVER_ESSAI_DELAI_MORCEAU  milliseconds a write in pieces waits for the next piece
//   TILVER_ESSAI_CHAQUE_CHARGEMENT  "1": the script runs on every load of the page, and only a
//                        defined result is printed (a load that reloads returns undefined)
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fenetre.hpp"
#include "lancer.hpp"
#include "nettoyage.hpp"

extern const tilver::TableEmbarquee TILVER_FICHIERS_ESSAI;

namespace {

std::string variable(const char* nom) {
  const char* v = std::getenv(nom);
  return v != nullptr ? v : "";
}

// Keeps the page's uncaught errors, refused promises, policy violations and the
// shell's own warnings, so a test can tell a clean start; says each load on the console.
constexpr const char* GUET_ERREURS = R"JS((() => {
  const erreurs = [];
  Object.defineProperty(window, '__erreursEssai', { value: erreurs });
  addEventListener('error', (e) => erreurs.push('error: ' + e.message));
  addEventListener('unhandledrejection', (e) => erreurs.push('rejection: ' + String(e.reason)));
  document.addEventListener('securitypolicyviolation', (e) => erreurs.push('csp: ' + e.violatedDirective + ' ' + e.blockedURI));
  const avertir = console.warn.bind(console);
  console.warn = (...a) => { erreurs.push('warn: ' + a.map(String).join(' ')); avertir(...a); };
  // Each load of the page, as the tests count them.
  console.info('PAGE-ESSAI-CHARGEE');
})();)JS";

struct Essai {
  std::string script;
  std::string monde;
  bool fermer = false;
  bool chaque_chargement = false;
  bool lance = false;
  GtkWindow* fenetre = nullptr;
};

void resultat(GObject* vue, GAsyncResult* r, gpointer d) {
  auto* essai = static_cast<Essai*>(d);
  GError* erreur = nullptr;
  JSCValue* valeur = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(vue), r, &erreur);
  if (essai->chaque_chargement && (valeur == nullptr || jsc_value_is_undefined(valeur))) {
    // A load that went away before its script ended, or one that hands over to the next.
    if (valeur == nullptr) std::printf("ESSAI-CHARGEMENT %s\n", erreur->message);
    g_clear_error(&erreur);
    g_clear_object(&valeur);
    std::fflush(stdout);
    return;
  }
  if (valeur == nullptr) {
    std::printf("ESSAI {\"erreur\":%s}\n", nlohmann::json(erreur->message).dump().c_str());
    g_clear_error(&erreur);
  } else {
    gchar* json = jsc_value_is_undefined(valeur) ? g_strdup("null") : jsc_value_to_json(valeur, 0);
    std::printf("ESSAI %s\n", json != nullptr ? json : "null");
    g_free(json);
    g_object_unref(valeur);
  }
  std::fflush(stdout);
  if (essai->fermer) gtk_widget_destroy(GTK_WIDGET(essai->fenetre));
}

void chargee(WebKitWebView* vue, WebKitLoadEvent evenement, gpointer d) {
  auto* essai = static_cast<Essai*>(d);
  if (evenement != WEBKIT_LOAD_FINISHED || (essai->lance && !essai->chaque_chargement)) return;
  essai->lance = true;
  webkit_web_view_call_async_javascript_function(vue, essai->script.c_str(), -1, nullptr,
                                                 essai->monde.empty() ? nullptr : essai->monde.c_str(), nullptr,
                                                 nullptr, resultat, essai);
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname("com.tilver.application");
  tilver::nettoyer_apres_arret();
  static Essai essai;
  const std::string chemin = variable("TILVER_ESSAI_SCRIPT");
  if (!chemin.empty()) {
    std::ifstream f(chemin);
    essai.script.assign(std::istreambuf_iterator<char>(f), {});
  }
  essai.fermer = variable("TILVER_ESSAI_FERMER") == "1";
  essai.monde = variable("TILVER_ESSAI_MONDE");
  essai.chaque_chargement = variable("TILVER_ESSAI_CHAQUE_CHARGEMENT") == "1";
  const std::string page = variable("TILVER_ESSAI_PAGE");
  tilver::Lancement lancement{TILVER_FICHIERS_ESSAI, page.empty() ? "index.html" : page, {}, GUET_ERREURS};
  if (const std::string delai = variable("TILVER_ESSAI_DELAI_MORCEAU"); !delai.empty())
    lancement.delai_morceau = std::chrono::milliseconds(std::stol(delai));
  // The page's console goes to standard output, where the tests read it.
  lancement.crochet = [](tilver::Fenetre& f) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(f.vue()), TRUE);
    if (essai.script.empty()) return;
    essai.fenetre = f.fenetre();
    // The webview's own stand-in microphone: a test machine has no sound device.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(f.vue()), TRUE);
    g_signal_connect(f.vue(), "load-changed", G_CALLBACK(chargee), &essai);
  };
  return tilver::lancer(argc, argv, lancement);
}
