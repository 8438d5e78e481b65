// The fault the page bridge once had, alone: a page posts messages with reply back to back (4 on
// their way) and the handler answers each at once with a value made in
//   propre   a JS context of the program's own (jsc_context_new: a second engine in the process)
//   webkit   the context WebKit gave the message (jsc_value_get_context of the message)
// holding a 200-byte string, or null ("propre-null"). It prints the answers counted every 5,000
// and ends after 40,000 with status 0; the fault ends it before (WebKit's allocator panics,
// status 133, or a crash). Build and run under an X server:
//   cc -O2 -o second-moteur bench/second-moteur.c $(pkg-config --cflags --libs webkit2gtk-4.1)
//   ./second-moteur propre|propre-null|webkit
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *mode;
static JSCContext *propre;
static gchar texte[201];

static const char *PAGE =
    "<script>let n = 0; const un = async () => { while (n < 40000) { const r = await "
    "window.webkit.messageHandlers.essai.postMessage(++n); if (n % 5000 === 0) "
    "window.webkit.messageHandlers.compte.postMessage(n); } window.webkit.messageHandlers.fin.postMessage(0); };"
    "for (let i = 0; i < 4; i++) un();</script>";

static gboolean message(WebKitUserContentManager *m, JSCValue *valeur, WebKitScriptMessageReply *reponse,
                        gpointer d) {
  (void)m;
  (void)d;
  JSCValue *r;
  if (strcmp(mode, "webkit") == 0) r = jsc_value_new_string(jsc_value_get_context(valeur), texte);
  else if (strcmp(mode, "propre-null") == 0) r = jsc_value_new_null(propre);
  else r = jsc_value_new_string(propre, texte);
  webkit_script_message_reply_return_value(reponse, r);
  g_object_unref(r);
  return TRUE;
}

static void compte(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer d) {
  (void)m;
  (void)d;
  printf("%d answers\n", jsc_value_to_int32(webkit_javascript_result_get_js_value(r)));
  fflush(stdout);
}

static void fin(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer d) {
  (void)m;
  (void)r;
  (void)d;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  mode = argv[1];
  gtk_init(&argc, &argv);
  memset(texte, 'x', 200);
  WebKitUserContentManager *contenu = webkit_user_content_manager_new();
  g_signal_connect(contenu, "script-message-with-reply-received::essai", G_CALLBACK(message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(contenu, "essai", NULL);
  g_signal_connect(contenu, "script-message-received::compte", G_CALLBACK(compte), NULL);
  webkit_user_content_manager_register_script_message_handler(contenu, "compte");
  g_signal_connect(contenu, "script-message-received::fin", G_CALLBACK(fin), NULL);
  webkit_user_content_manager_register_script_message_handler(contenu, "fin");
  GtkWidget *vue = g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contenu, NULL);
  GtkWidget *fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(fenetre), vue);
  gtk_widget_show_all(fenetre);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(vue), PAGE, "http://localhost/");
  // Made once WebKit has set its engine up, as the host did.
  propre = jsc_context_new();
  gtk_main();
  return 0;
}
