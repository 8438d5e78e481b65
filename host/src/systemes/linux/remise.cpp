#include "remise.hpp"

#include <gio/gio.h>

#include <memory>

namespace tilver {

std::string chemin_objet_bus(std::string_view identifiant) {
  std::string chemin = "/";
  for (const char c : identifiant) chemin += c == '.' ? '/' : c == '-' ? '_' : c;
  return chemin;
}

namespace {

constexpr const char* DBUS = "org.freedesktop.DBus";
constexpr const char* CHEMIN_DBUS = "/org/freedesktop/DBus";

struct LibererVariant {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, LibererVariant>;

Variant appel_dbus(GDBusConnection* bus, const char* methode, GVariant* parametres, const char* type) {
  return Variant(g_dbus_connection_call_sync(bus, DBUS, CHEMIN_DBUS, DBUS, methode, parametres, G_VARIANT_TYPE(type),
                                             G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
}

bool nom_tenu(GDBusConnection* bus, const std::string& nom) {
  const Variant r = appel_dbus(bus, "NameHasOwner", g_variant_new("(s)", nom.c_str()), "(b)");
  gboolean tenu = FALSE;
  if (r) g_variant_get(r.get(), "(b)", &tenu);
  return tenu;
}

bool nom_activable(GDBusConnection* bus, const std::string& nom) {
  const Variant r = appel_dbus(bus, "ListActivatableNames", nullptr, "(as)");
  if (!r) return false;
  GVariantIter* noms = nullptr;
  const gchar* n = nullptr;
  bool trouve = false;
  g_variant_get(r.get(), "(as)", &noms);
  while (g_variant_iter_next(noms, "&s", &n))
    if (nom == n) trouve = true;
  g_variant_iter_free(noms);
  return trouve;
}

GVariant* parametres_open(const std::vector<std::string>& liens) {
  GVariantBuilder adresses;
  g_variant_builder_init(&adresses, G_VARIANT_TYPE("as"));
  for (const std::string& l : liens) g_variant_builder_add(&adresses, "s", l.c_str());
  return g_variant_new("(as@a{sv})", &adresses, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}

enum class IssueOpen { repondu, delai_passe, refuse };

IssueOpen appel_open(GDBusConnection* bus, const std::string& identifiant, const std::vector<std::string>& liens,
                     GDBusCallFlags drapeaux, std::chrono::milliseconds delai) {
  GError* erreur = nullptr;
  const Variant r(g_dbus_connection_call_sync(bus, identifiant.c_str(), chemin_objet_bus(identifiant).c_str(),
                                              "org.freedesktop.Application", "Open", parametres_open(liens), nullptr,
                                              drapeaux, static_cast<int>(delai.count()), nullptr, &erreur));
  if (r) return IssueOpen::repondu;
  // A stuck peer lets the call run out; one that answers with an error is alive.
  const bool delai_passe = g_error_matches(erreur, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                           g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                           g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                           g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
  g_clear_error(&erreur);
  return delai_passe ? IssueOpen::delai_passe : IssueOpen::refuse;
}

IssueBus issue_de(IssueOpen open) {
  switch (open) {
    case IssueOpen::repondu:
      return IssueBus::remise;
    case IssueOpen::delai_passe:
      return IssueBus::sans_reponse;
    case IssueOpen::refuse:
      break;
  }
  return IssueBus::personne;
}

}  // namespace

IssueBus ouvrir_par_le_bus(const std::string& identifiant, const std::vector<std::string>& liens,
                           std::chrono::milliseconds delai, const std::function<void()>& avant_demarrage) {
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr),
                                                                  &g_object_unref);
  if (!bus) return IssueBus::personne;
  if (nom_tenu(bus.get(), identifiant))
    return issue_de(appel_open(bus.get(), identifiant, liens, G_DBUS_CALL_FLAGS_NO_AUTO_START, delai));
  if (!nom_activable(bus.get(), identifiant)) return IssueBus::personne;
  if (avant_demarrage) avant_demarrage();
  // The bus starts the host and holds the call until it takes its name; one that ends first (it
  // found another instance, or failed) makes the call fail.
  return issue_de(appel_open(bus.get(), identifiant, liens, G_DBUS_CALL_FLAGS_NONE, DELAI_DEMARRAGE_INSTANCE));
}

}  // namespace tilver
