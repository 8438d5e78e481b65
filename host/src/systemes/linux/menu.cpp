// The default application menu, as a GTK menu bar. Each item performs the standard
// action for the window or the webview; only this desktop's usual window keys are
// bound (Ctrl+Q, Ctrl+W, F11), so the webview keeps every key a text field uses.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "fenetre.hpp"

namespace tilver {

namespace {

// What every menu action receives. One instance serves all the items, and its three pointers are
// borrowed: the Contexte is read again at each click on About, so it must outlive the menu bar.
struct Cible {
  GtkWindow* fenetre;
  WebKitWebView* vue;
  const Contexte* contexte;
};

using Action = void (*)(Cible&);

// Hangs a new top-level entry on the bar and returns its empty drop-down, which the caller fills;
// entries show in the order of these calls.
GtkWidget* sous_menu(GtkWidget* barre, const char* titre) {
  GtkWidget* entree = gtk_menu_item_new_with_mnemonic(titre);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(entree), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(barre), entree);
  return menu;
}

void separateur(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

// Adds an item that runs `action` on `cible`. A `touche` of 0 leaves it without a shortcut;
// otherwise the key goes with `modifs`, Ctrl unless told otherwise.
GtkWidget* article(GtkWidget* menu, const std::string& libelle, Action action, Cible* cible,
                   GtkAccelGroup* raccourcis = nullptr, guint touche = 0, GdkModifierType modifs = GDK_CONTROL_MASK) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(libelle.c_str());
  // GTK takes a plain C callback, so the lambda captures nothing: it gets the item as its data and
  // reads the target and the action back from it.
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                     auto* c = static_cast<Cible*>(g_object_get_data(G_OBJECT(d), "cible"));
                     auto a = reinterpret_cast<Action>(g_object_get_data(G_OBJECT(d), "action"));
                     a(*c);
                   }),
                   item);
  g_object_set_data(G_OBJECT(item), "cible", cible);
  g_object_set_data(G_OBJECT(item), "action", reinterpret_cast<gpointer>(action));
  // The accelerator raises the same "activate" signal as a click, so both run the handler above.
  if (raccourcis != nullptr && touche != 0)
    gtk_widget_add_accelerator(item, "activate", raccourcis, touche, modifs, GTK_ACCEL_VISIBLE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void edition(Cible& c, const char* commande) { webkit_web_view_execute_editing_command(c.vue, commande); }

void a_propos(Cible& c) {
  gtk_show_about_dialog(c.fenetre, "program-name", c.contexte->produit.c_str(), "version", c.contexte->version.c_str(),
                        "logo-icon-name", c.contexte->identifiant.c_str(), nullptr);
}

// Destroying the window emits no "delete-event", so no handler of that signal can hold it back. If
// the bar goes with the window, the Cible is freed too: nothing may read `c` after this call.
void fermer(Cible& c) { gtk_widget_destroy(GTK_WIDGET(c.fenetre)); }

void plein_ecran(Cible& c) {
  // The GdkWindow is null until the window is realized; that case counts as not full screen.
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(c.fenetre));
  if (w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(c.fenetre);
  else gtk_window_fullscreen(c.fenetre);
}

void zoom(Cible& c) {
  if (gtk_window_is_maximized(c.fenetre)) gtk_window_unmaximize(c.fenetre);
  else gtk_window_maximize(c.fenetre);
}

}  // namespace

GtkWidget* menu_application(GtkWindow* fenetre, WebKitWebView* vue, const Contexte& contexte) {
  auto* cible = new Cible{fenetre, vue, &contexte};
  GtkWidget* barre = gtk_menu_bar_new();
  // The bar owns the Cible and frees it when it is itself finalized; the items only hold the bare
  // pointer.
  g_object_set_data_full(G_OBJECT(barre), "cible", cible, [](gpointer p) { delete static_cast<Cible*>(p); });
  GtkAccelGroup* raccourcis = gtk_accel_group_new();
  gtk_window_add_accel_group(fenetre, raccourcis);
  // The window holds its own reference to the group, which keeps `raccourcis` valid for the items
  // added below.
  g_object_unref(raccourcis);
  const std::string nom = contexte.produit;

  GtkWidget* app = sous_menu(barre, nom.c_str());
  article(app, "About " + nom, a_propos, cible);
  separateur(app);
  // No Ctrl+H nor Ctrl+M: text fields use them (a reply is written in the page).
  article(
      app, "Hide " + nom, [](Cible& c) { gtk_window_iconify(c.fenetre); }, cible);
  separateur(app);
  article(app, "Quit " + nom, fermer, cible, raccourcis, GDK_KEY_q);

  GtkWidget* fichier = sous_menu(barre, "_File");
  article(fichier, "C_lose Window", fermer, cible, raccourcis, GDK_KEY_w);

  GtkWidget* edit = sous_menu(barre, "_Edit");
  article(
      edit, "Undo", [](Cible& c) { edition(c, WEBKIT_EDITING_COMMAND_UNDO); }, cible);
  article(
      edit, "Redo", [](Cible& c) { edition(c, WEBKIT_EDITING_COMMAND_REDO); }, cible);
  separateur(edit);
  article(
      edit, "Cu_t", [](Cible& c) { edition(c, WEBKIT_EDITING_COMMAND_CUT); }, cible);
  article(
      edit, "_Copy", [](Cible& c) { edition(c, WEBKIT_EDITING_COMMAND_COPY); }, cible);
  article(
      edit, "_Paste", [](Cible& c) { edition(c, WEBKIT_EDITING_COMMAND_PASTE); }, cible);
  article(
      edit, "Select _All", [](Cible& c) { edition(c, WEBKIT_EDITING_COMMAND_SELECT_ALL); }, cible);

  GtkWidget* vue_menu = sous_menu(barre, "_View");
  // The explicit 0 stands for no modifier: the default would bind Ctrl+F11 instead of F11.
  article(vue_menu, "Toggle Full Screen", plein_ecran, cible, raccourcis, GDK_KEY_F11, static_cast<GdkModifierType>(0));

  GtkWidget* fen = sous_menu(barre, "_Window");
  article(
      fen, "_Minimize", [](Cible& c) { gtk_window_iconify(c.fenetre); }, cible);
  article(fen, "Zoom", zoom, cible);
  separateur(fen);
  // Same action as in the File menu, without the key: Ctrl+W is already bound there.
  article(fen, "C_lose Window", fermer, cible);

  sous_menu(barre, "_Help");
  return barre;
}

}  // namespace tilver
