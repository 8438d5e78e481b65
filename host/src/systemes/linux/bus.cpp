#include "bus.hpp"

#include <gio/gio.h>

#include "arguments.hpp"
#include "remise.hpp"

namespace tilver {

namespace {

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

struct ServiceBus::Etat {
  Rappels rappels;
  GDBusConnection* connexion = nullptr;
  GDBusNodeInfo* noeud = nullptr;
  std::string nom;
};

namespace {

void appel_methode(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* methode,
                   GVariant* parametres, GDBusMethodInvocation* invocation, gpointer donnee) {
  const auto* rappels = static_cast<const ServiceBus::Rappels*>(donnee);
  if (g_strcmp0(methode, "Open") == 0) {
    std::vector<std::string> liens;
    GVariantIter* adresses = nullptr;
    const gchar* adresse = nullptr;
    g_variant_get(parametres, "(as@a{sv})", &adresses, nullptr);
    while (g_variant_iter_next(adresses, "&s", &adresse))
      if (est_lien_profond(adresse)) liens.emplace_back(adresse);
    g_variant_iter_free(adresses);
    if (rappels->activer) rappels->activer();
    if (!liens.empty() && rappels->ouvrir) rappels->ouvrir(std::move(liens));
  } else if (rappels->activer) {
    rappels->activer();
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable TABLE_APPELS = {appel_methode, nullptr, nullptr, {}};

}  // namespace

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
  if (issue != 1 /* primary owner */) {
    g_dbus_connection_unregister_object(connexion, service.enregistrement_);
    service.enregistrement_ = 0;
  }
  return service;
}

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
  g_dbus_node_info_unref(etat_->noeud);
  g_object_unref(etat_->connexion);
  delete etat_;
}

}  // namespace tilver
