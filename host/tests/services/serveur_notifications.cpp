// Stub freedesktop notification server for the tests: records every Notify call as one JSON line.
// Usage: serveur_notifications FILE [--sans-balises | --muet]
//   --muet  takes the name and every call, and never answers one (a server that hangs)
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// GDBus checks incoming calls against this description, so a Notify with other argument types
// fails before it reaches appel, and the format string there can rely on the signature.
const char* kInterface = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
</interface></node>)";

std::string fichier;
bool balises = true;
bool muet = false;
// Incremented before use, so the first notification gets id 1; the notification specification
// rules out 0.
guint32 numero = 0;

void appel(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* methode, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer) {
  if (muet) {
    g_object_ref(invocation);  // held, never returned
    return;
  }
  if (g_strcmp0(methode, "GetCapabilities") == 0) {
    const gchar* caps_avec[] = {"body", "body-markup", nullptr};
    const gchar* caps_sans[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", balises ? caps_avec : caps_sans));
    return;
  }
  if (g_strcmp0(methode, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "essai", "tilver", "1", "1.2"));
    return;
  }
  const gchar *app, *icone, *titre, *corps;
  guint32 remplace;
  GVariant* indices = nullptr;
  gint32 delai;
  // The strings are borrowed from params and need no freeing. The actions are skipped, while the
  // hints come back as a new reference, released below once entree has been copied into ligne.
  g_variant_get(params, "(&su&s&s&s^a&s@a{sv}i)", &app, &remplace, &icone, &titre, &corps, nullptr, &indices, &delai);
  nlohmann::json ligne{{"app", app}, {"icone", icone}, {"titre", titre}, {"corps", corps}};
  const gchar* entree = nullptr;
  if (g_variant_lookup(indices, "desktop-entry", "&s", &entree)) ligne["desktop-entry"] = entree;
  g_variant_unref(indices);
  // The temporary stream closes at the end of the statement, so the line is in the file before the
  // caller gets its id.
  std::ofstream(fichier, std::ios::app) << ligne.dump() << "\n";
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++numero));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  fichier = argv[1];
  balises = !(argc > 2 && std::string(argv[2]) == "--sans-balises");
  muet = argc > 2 && std::string(argv[2]) == "--muet";
  struct Etat {
    GDBusNodeInfo* info;
    GMainLoop* boucle;
  } etat{g_dbus_node_info_new_for_xml(kInterface, nullptr), g_main_loop_new(nullptr, FALSE)};
  // Static so that the captureless lambdas below, which convert to C callbacks, can name it; the
  // rest of their state travels through the Etat pointer.
  static const GDBusInterfaceVTable table = {appel, nullptr, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* c, const gchar*, gpointer d) {
        // Done once the bus is reached but before the name is requested, so whoever sees the name
        // owned finds the object there.
        g_dbus_connection_register_object(c, "/org/freedesktop/Notifications",
                                          static_cast<Etat*>(d)->info->interfaces[0], &table, nullptr, nullptr,
                                          nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        // The parent test looks for this word in a redirected output, which is block-buffered:
        // without the flush it would not appear.
        std::printf("pret\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer d) { g_main_loop_quit(static_cast<Etat*>(d)->boucle); }, &etat,
      nullptr);
  g_main_loop_run(etat.boucle);
  // Reached when the name is lost or the bus cannot be reached, hence a failure code; the tests
  // end the server with a signal.
  return 1;
}
