// System notifications through the freedesktop notification service on the session bus.
#include "plateforme.hpp"

#include <gio/gio.h>

#include <memory>

namespace tilver::plateforme {
namespace {

constexpr const char* kNom = "org.freedesktop.Notifications";
constexpr const char* kChemin = "/org/freedesktop/Notifications";
constexpr int kDelaiMs = 5000;

struct LibererObjet {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct LibererVariant {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

bool lit_les_balises(GDBusConnection* bus) {
  std::unique_ptr<GVariant, LibererVariant> r(
      g_dbus_connection_call_sync(bus, kNom, kChemin, kNom, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                  G_DBUS_CALL_FLAGS_NONE, kDelaiMs, nullptr, nullptr));
  if (!r) return true;  // assume the common case: escaping is then harmless
  GVariantIter* iter = nullptr;
  g_variant_get(r.get(), "(as)", &iter);
  const gchar* cap = nullptr;
  bool balises = false;
  while (g_variant_iter_next(iter, "&s", &cap))
    if (g_strcmp0(cap, "body-markup") == 0) balises = true;
  g_variant_iter_free(iter);
  return balises;
}

std::string utf8_valide(const std::string& s) {
  gchar* v = g_utf8_make_valid(s.c_str(), static_cast<gssize>(s.size()));
  std::string r = v;
  g_free(v);
  return r;
}

// Text safe for a server that reads markup in bodies.
std::string echapper_balises(const std::string& texte) {
  gchar* e = g_markup_escape_text(texte.c_str(), static_cast<gssize>(texte.size()));
  std::string r = e;
  g_free(e);
  return r;
}

}  // namespace

bool notifier(const Notification& n, const std::string& application, const std::string& entree_bureau) {
  // The process's one session connection, shared by every call.
  std::unique_ptr<GDBusConnection, LibererObjet> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  // Sites write these texts: a server that reads markup in bodies must see plain text.
  const std::string titre = utf8_valide(n.titre);
  const std::string brut = utf8_valide(n.corps);
  const std::string corps = lit_les_balises(bus.get()) ? echapper_balises(brut) : brut;
  GVariantBuilder indices;
  g_variant_builder_init(&indices, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&indices, "{sv}", "desktop-entry", g_variant_new_string(entree_bureau.c_str()));
  GVariant* args = g_variant_new("(susssasa{sv}i)", application.c_str(), 0u, entree_bureau.c_str(), titre.c_str(),
                                 corps.c_str(), nullptr, &indices, -1);
  std::unique_ptr<GVariant, LibererVariant> r(
      g_dbus_connection_call_sync(bus.get(), kNom, kChemin, kNom, "Notify", args, G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, kDelaiMs, nullptr, nullptr));
  return r != nullptr;
}

}  // namespace tilver::plateforme
