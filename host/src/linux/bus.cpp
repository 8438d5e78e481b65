/*
 * Carries links between launches over the session bus, using the org.freedesktop.Application
 * interface. On the sending side, ouvrir_par_le_bus calls Open on the instance that holds the
 * name, or has the bus start one. On the receiving side, publier exports an object and then takes
 * the name, after which appel_methode turns incoming calls into the callbacks kept in Etat. Both
 * sides derive the object path from the identifier with chemin_objet_bus, so they meet without
 * further agreement. The ServiceBus destructor withdraws the object and gives the name back.
 */
#include "bus.hpp"

#include <gio/gio.h>

#include <memory>

#include "hote.hpp"

namespace tilver {

namespace {

// GDBus checks the arguments of incoming calls against these signatures before dispatch, which is
// why appel_methode unpacks them without testing their types.
constexpr const char* INTERFACE_XML = R"XML(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)XML";

}  // namespace

// Lives on the heap because the registration keeps the address of rappels: moving a ServiceBus
// hands over the pointer and leaves that address valid.
struct ServiceBus::Etat {
  Rappels rappels;
  GDBusConnection* connexion = nullptr;
  GDBusNodeInfo* noeud = nullptr;
  std::string nom;
};

// Object paths allow no dots or hyphens, so "org.example.my-app" becomes "/org/example/my_app".
// The sender and the receiver must both use this mapping, or Open reaches no object.
std::string chemin_objet_bus(std::string_view identifiant) {
  std::string chemin = "/";
  for (const char c : identifiant) chemin += c == '.' ? '/' : c == '-' ? '_' : c;
  return chemin;
}

namespace {

void appel_methode(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* methode,
                   GVariant* parametres, GDBusMethodInvocation* invocation, gpointer donnee) {
  const auto* rappels = static_cast<const ServiceBus::Rappels*>(donnee);
  if (g_strcmp0(methode, "Open") == 0) {
    std::vector<std::string> liens;
    GVariantIter* adresses = nullptr;
    const gchar* adresse = nullptr;
    // The null skips the platform data. The "&s" format below lends strings owned by the message,
    // so the links kept are copied into the vector.
    g_variant_get(parametres, "(as@a{sv})", &adresses, nullptr);
    while (g_variant_iter_next(adresses, "&s", &adresse))
      if (est_lien_profond(adresse)) liens.emplace_back(adresse);
    g_variant_iter_free(adresses);
    // Activation comes first and happens even when no address passed the filter; ouvrir then gets
    // a batch that is never empty.
    if (rappels->activer) rappels->activer();
    if (!liens.empty() && rappels->ouvrir) rappels->ouvrir(std::move(liens));
  } else if (rappels->activer) {
    // Activate and ActivateAction end here alike: the action's name and parameters are not read.
    rappels->activer();
  }
  // A null value answers with an empty tuple. It is sent after the callbacks have returned, so the
  // sender's wait covers their running time.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable TABLE_APPELS = {appel_methode, nullptr, nullptr, {}};

}  // namespace

namespace {

constexpr const char* DBUS = "org.freedesktop.DBus";
constexpr const char* CHEMIN_DBUS = "/org/freedesktop/DBus";

struct LibererVariant {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, LibererVariant>;

// Takes over the floating parametres. The result is null on a bus error, after one second without
// an answer, or when the reply does not have the given type; the cause is not reported.
Variant appel_dbus(GDBusConnection* bus, const char* methode, GVariant* parametres, const char* type) {
  return Variant(g_dbus_connection_call_sync(bus, DBUS, CHEMIN_DBUS, DBUS, methode, parametres, G_VARIANT_TYPE(type),
                                             G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
}

// A failed query counts as a name that nobody holds.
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

// Returns a floating variant that the D-Bus call consumes, so each call needs a fresh one. The
// builder is used up here, and the platform data is an empty dictionary.
GVariant* parametres_open(const std::vector<std::string>& liens) {
  GVariantBuilder adresses;
  g_variant_builder_init(&adresses, G_VARIANT_TYPE("as"));
  for (const std::string& l : liens) g_variant_builder_add(&adresses, "s", l.c_str());
  return g_variant_new("(as@a{sv})", &adresses, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}

}  // namespace

// Blocks until the outcome is known. remise means that Open was answered, sans_reponse that the
// name was held but the call failed or outlasted delai, and personne that there is no session bus,
// no holder and no activatable name, or that the activation call failed.
IssueBus ouvrir_par_le_bus(const std::string& identifiant, const std::vector<std::string>& liens,
                           std::chrono::milliseconds delai) {
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr),
                                                                  &g_object_unref);
  if (!bus) return IssueBus::personne;
  const std::string chemin = chemin_objet_bus(identifiant);
  if (nom_tenu(bus.get(), identifiant)) {
    // Without auto-start, a holder that quits just after the check makes this call fail instead of
    // having the bus start a new instance.
    const Variant r(g_dbus_connection_call_sync(
        bus.get(), identifiant.c_str(), chemin.c_str(), "org.freedesktop.Application", "Open", parametres_open(liens),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(delai.count()), nullptr, nullptr));
    return r ? IssueBus::remise : IssueBus::sans_reponse;
  }
  if (!nom_activable(bus.get(), identifiant)) return IssueBus::personne;
  // The bus starts the host and holds the call until it answers (the bus drops it if the
  // caller leaves first).
  const Variant r(g_dbus_connection_call_sync(bus.get(), identifiant.c_str(), chemin.c_str(),
                                              "org.freedesktop.Application", "Open", parametres_open(liens), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr));
  return r ? IssueBus::remise : IssueBus::personne;
}

// Hands back an object in every case. Without a session bus etat_ stays null; when the
// registration or the name is refused, etat_ is set but enregistrement_ is 0. A nonzero
// enregistrement_ therefore means that the object is exported and the name is held.
ServiceBus ServiceBus::publier(const std::string& identifiant, Rappels rappels) {
  ServiceBus service;
  GDBusConnection* connexion = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connexion == nullptr) return service;
  service.etat_ =
      new Etat{std::move(rappels), connexion, g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr), identifiant};
  // Registered before the name is taken, so that the call that activated us finds the object.
  service.enregistrement_ = g_dbus_connection_register_object(connexion, chemin_objet_bus(identifiant).c_str(),
                                                              service.etat_->noeud->interfaces[0], &TABLE_APPELS,
                                                              &service.etat_->rappels, nullptr, nullptr);
  if (service.enregistrement_ == 0) return service;
  GVariant* reponse =
      g_dbus_connection_call_sync(connexion, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", identifiant.c_str(), 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  guint32 issue = 0;
  if (reponse != nullptr) {
    g_variant_get(reponse, "(u)", &issue);
    g_variant_unref(reponse);
  }
  // A name held by another process, an error and a two-second silence all lead here, since issue
  // stays 0 without a reply. The object is withdrawn so that only the name's owner serves calls.
  if (issue != 1 /* primary owner */) {
    g_dbus_connection_unregister_object(connexion, service.enregistrement_);
    service.enregistrement_ = 0;
  }
  return service;
}

// The source is emptied so that its destructor returns at once; otherwise the registration and
// Etat would be released twice.
ServiceBus::ServiceBus(ServiceBus&& autre) noexcept : etat_(autre.etat_), enregistrement_(autre.enregistrement_) {
  autre.etat_ = nullptr;
  autre.enregistrement_ = 0;
}

ServiceBus::~ServiceBus() {
  if (etat_ == nullptr) return;
  if (enregistrement_ != 0) {
    g_dbus_connection_unregister_object(etat_->connexion, enregistrement_);
    // Sent, not awaited: a bus that does not answer must not keep the host from ending
    // (the bus frees the name anyway once the connection closes).
    g_dbus_connection_call(etat_->connexion, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", g_variant_new("(s)", etat_->nom.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
    g_dbus_connection_flush(etat_->connexion, nullptr, nullptr, nullptr);
  }
  // Released only after the object is unregistered, because the registration points at the
  // callbacks inside Etat.
  g_dbus_node_info_unref(etat_->noeud);
  g_object_unref(etat_->connexion);
  delete etat_;
}

}  // namespace tilver
