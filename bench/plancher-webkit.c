// The floor the host is measured against: one bare WebKitGTK window showing the same
// files under the same scheme, with the host's web settings (sandbox, cache model,
// acceleration policy) and nothing else: no bridge, no menu, no services.
//   plancher-webkit <folder of the interface> <data folder> toujours|jamais
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *dossier;

// Reads the whole file into memory, then finishes the request with a stream, its length and a MIME
// type, or with the file error.
static void servir(WebKitURISchemeRequest *requete, gpointer donnee) {
  (void)donnee;
  const char *chemin = webkit_uri_scheme_request_get_path(requete);
  gchar *fichier = g_build_filename(dossier, chemin, NULL);
  GError *erreur = NULL;
  gchar *octets = NULL;
  gsize taille = 0;
  if (g_file_get_contents(fichier, &octets, &taille, &erreur)) {
    // With no data passed, the guess rests on the file name alone. GLib's content type is then
    // turned into the MIME type WebKit expects.
    gchar *type = g_content_type_guess(fichier, NULL, 0, NULL);
    gchar *mime = g_content_type_get_mime_type(type);
    // The stream takes over octets and releases it with g_free, so this function must not free the
    // buffer itself.
    GInputStream *flux = g_memory_input_stream_new_from_data(octets, (gssize)taille, g_free);
    webkit_uri_scheme_request_finish(requete, flux, (gint64)taille, mime);
    g_object_unref(flux);
    g_free(mime);
    g_free(type);
  } else {
    webkit_uri_scheme_request_finish_error(requete, erreur);
    g_error_free(erreur);
  }
  g_free(fichier);
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  gtk_init(&argc, &argv);
  dossier = argv[1];
  // Data and cache share the given folder, so the run does not use WebKit's default directories.
  WebKitWebsiteDataManager *donnees =
      webkit_website_data_manager_new("base-data-directory", argv[2], "base-cache-directory", argv[2], NULL);
  WebKitWebContext *contexte = webkit_web_context_new_with_website_data_manager(donnees);
  // This has to come before the context starts a web process, hence before the view exists.
  webkit_web_context_set_sandbox_enabled(contexte, TRUE);
  webkit_web_context_set_cache_model(contexte, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(contexte, "tilver-app", servir, NULL, NULL);
  WebKitSecurityManager *securite = webkit_web_context_get_security_manager(contexte);
  // Pages of a custom scheme count as a secure context only once it is registered so; the CORS
  // registration lets cross-origin requests reach it.
  webkit_security_manager_register_uri_scheme_as_secure(securite, "tilver-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, "tilver-app");
  WebKitSettings *reglages = webkit_settings_new();
  // Only the exact word "toujours" selects ALWAYS; "jamais" or any other word gives NEVER.
  webkit_settings_set_hardware_acceleration_policy(reglages, g_strcmp0(argv[3], "toujours") == 0
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The context can be set only while the view is constructed, so it is passed here, not through a
  // later setter.
  GtkWidget *vue = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte, "settings", reglages, NULL);
  GtkWidget *fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(fenetre), "TILVER");
  gtk_window_set_default_size(GTK_WINDOW(fenetre), 1200, 800);
  gtk_container_add(GTK_CONTAINER(fenetre), vue);
  g_signal_connect(fenetre, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  // The host part plays no role in servir: the path "/index.html" is joined to dossier, so "ui"
  // gives "ui/index.html".
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vue), "tilver-app://localhost/index.html");
  gtk_widget_show_all(fenetre);
  gtk_main();
  return 0;
}
