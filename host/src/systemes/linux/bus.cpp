#include "bus.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <thread>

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
  std::string nom;
  GMainContext* contexte = g_main_context_new();
  GMainLoop* boucle = g_main_loop_new(contexte, FALSE);
  ~Etat() {
    g_main_loop_unref(boucle);
    g_main_context_unref(contexte);
  }
};

namespace {

// The moment the launcher stops waiting, when its Open says it.
std::optional<std::int64_t> echeance_de(GVariant* plateforme) {
  std::int64_t echeance = 0;
  if (!g_variant_lookup(plateforme, CLE_ECHEANCE, "x", &echeance)) return std::nullopt;
  return echeance;
}

void appel_methode(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* methode,
                   GVariant* parametres, GDBusMethodInvocation* invocation, gpointer donnee) {
  const auto* rappels = static_cast<const ServiceBus::Rappels*>(donnee);
  if (g_strcmp0(methode, "Open") == 0) {
    std::vector<std::string> liens;
    GVariantIter* adresses = nullptr;
    GVariant* plateforme = nullptr;
    const gchar* adresse = nullptr;
    g_variant_get(parametres, "(as@a{sv})", &adresses, &plateforme);
    while (g_variant_iter_next(adresses, "&s", &adresse))
      if (est_lien_profond(adresse)) liens.emplace_back(adresse);
    g_variant_iter_free(adresses);
    const auto echeance = echeance_de(plateforme);
    g_variant_unref(plateforme);
    // The launcher has given up (this host was stuck) and told the person so: nothing is opened.
    if (echeance_passee(echeance, g_get_monotonic_time()))
      return g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT,
                                                           "handed over after the launch stopped waiting");
    if (liens_trop_longs(liens))
      return g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED,
                                                           TEXTE_LIENS_TROP_LONGS);
    if (rappels->ouvrir) rappels->ouvrir(std::move(liens));
  } else if (rappels->activer) {
    rappels->activer();
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable TABLE_APPELS = {appel_methode, nullptr, nullptr, {}};

// The bus's thread: its calls are dispatched on its own context, never the window's.
void servir(const std::shared_ptr<ServiceBus::Etat>& e) {
  g_main_context_push_thread_default(e->contexte);
  GDBusConnection* connexion = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusNodeInfo* noeud = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
  guint enregistrement = 0;
  if (connexion != nullptr) {
    // Registered before the name is taken, so that the call that activated us finds the object.
    enregistrement = g_dbus_connection_register_object(connexion, chemin_objet_bus(e->nom).c_str(),
                                                       noeud->interfaces[0], &TABLE_APPELS, &e->rappels, nullptr,
                                                       nullptr);
  }
  if (enregistrement != 0) {
    GVariant* reponse = g_dbus_connection_call_sync(
        connexion, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", e->nom.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    guint32 issue = 0;
    if (reponse != nullptr) {
      g_variant_get(reponse, "(u)", &issue);
      g_variant_unref(reponse);
    }
    if (issue != 1 /* primary owner */) {
      g_dbus_connection_unregister_object(connexion, enregistrement);
      enregistrement = 0;
    }
  }
  g_main_loop_run(e->boucle);
  if (enregistrement != 0) {
    g_dbus_connection_unregister_object(connexion, enregistrement);
    // Sent, not awaited: a bus that does not answer must not keep the host from ending (the bus
    // frees the name anyway once the connection closes).
    g_dbus_connection_call(connexion, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", g_variant_new("(s)", e->nom.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
    g_dbus_connection_flush(connexion, nullptr, nullptr, nullptr);
  }
  g_dbus_node_info_unref(noeud);
  if (connexion != nullptr) g_object_unref(connexion);
  g_main_context_pop_thread_default(e->contexte);
}

}  // namespace

ServiceBus ServiceBus::publier(const std::string& identifiant, Rappels rappels) {
  ServiceBus service;
  service.etat_ = std::make_shared<Etat>();
  service.etat_->rappels = std::move(rappels);
  service.etat_->nom = identifiant;
  std::thread([e = service.etat_] { servir(e); }).detach();
  return service;
}

ServiceBus::~ServiceBus() {
  if (!etat_) return;
  // Ends the loop once it runs, even if it has not started yet.
  g_main_context_invoke(
      etat_->contexte,
      [](gpointer boucle) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(boucle));
        return G_SOURCE_REMOVE;
      },
      etat_->boucle);
}

}  // namespace tilver
