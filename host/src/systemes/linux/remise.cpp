/*
 * Delivers addresses to the application over the session bus, by the Open method of
 * org.freedesktop.Application, and sums up the outcome as one IssueBus. The name's owner is looked
 * up first: a running instance is called directly, and without one the same call makes the bus
 * start the host, if it can. D-Bus errors are sorted into IssueOpen, then into what the caller
 * acts on. Calls are synchronous and block their thread up to their timeout. Each Open carries its
 * deadline, which echeance_passee tests against a given time.
 */
#include "remise.hpp"

#include <gio/gio.h>

#include <memory>

namespace tilver {

// Elements of a D-Bus object path admit only letters, digits and underscores, hence the hyphen's
// replacement: "org.mon-app" gives "/org/mon_app".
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

// One call to the bus itself, bounded to a second. A failure, a timeout or a reply of another type
// than `type` all give null, which callers must test.
Variant appel_dbus(GDBusConnection* bus, const char* methode, GVariant* parametres, const char* type) {
  return Variant(g_dbus_connection_call_sync(bus, DBUS, CHEMIN_DBUS, DBUS, methode, parametres, G_VARIANT_TYPE(type),
                                             G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
}

// The unique name holding the name, "" when none does.
std::string proprietaire(GDBusConnection* bus, const std::string& nom) {
  const Variant r = appel_dbus(bus, "GetNameOwner", g_variant_new("(s)", nom.c_str()), "(s)");
  const gchar* unique = nullptr;
  // "&s" borrows the text from the reply, so it is copied into the returned string before `r` is
  // released.
  if (r) g_variant_get(r.get(), "(&s)", &unique);
  return unique != nullptr ? unique : "";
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

// Builds Open's arguments as a floating variant, which the call consumes. The deadline is
// absolute, in microseconds: a `delai` of 2000 ms adds 2000000 to the current monotonic time.
GVariant* parametres_open(const std::vector<std::string>& liens, std::chrono::milliseconds delai) {
  GVariantBuilder adresses;
  g_variant_builder_init(&adresses, G_VARIANT_TYPE("as"));
  for (const std::string& l : liens) g_variant_builder_add(&adresses, "s", l.c_str());
  GVariantBuilder plateforme;
  g_variant_builder_init(&plateforme, G_VARIANT_TYPE("a{sv}"));
  const std::int64_t echeance = g_get_monotonic_time() + std::chrono::microseconds(delai).count();
  g_variant_builder_add(&plateforme, "{sv}", CLE_ECHEANCE, g_variant_new_int64(echeance));
  return g_variant_new("(asa{sv})", &adresses, &plateforme);
}

enum class IssueOpen { repondu, delai_passe, trop_long, refuse };

IssueOpen appel_open(GDBusConnection* bus, const std::string& identifiant, const std::vector<std::string>& liens,
                     GDBusCallFlags drapeaux, std::chrono::milliseconds delai) {
  GError* erreur = nullptr;
  // The same `delai` bounds the call and sets the deadline sent with it, so both sides agree on
  // when the wait ends.
  const Variant r(g_dbus_connection_call_sync(bus, identifiant.c_str(), chemin_objet_bus(identifiant).c_str(),
                                              "org.freedesktop.Application", "Open", parametres_open(liens, delai), nullptr,
                                              drapeaux, static_cast<int>(delai.count()), nullptr, &erreur));
  if (r) return IssueOpen::repondu;
  // A stuck peer lets the call run out; one that answers with an error is alive.
  const bool delai_passe = g_error_matches(erreur, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                           g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                           g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                           g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
  const bool trop_long = g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED);
  g_clear_error(&erreur);
  return delai_passe ? IssueOpen::delai_passe : trop_long ? IssueOpen::trop_long : IssueOpen::refuse;
}

// A plain refusal counts as nobody there, which lets the launcher become the host itself.
IssueBus issue_de(IssueOpen open) {
  switch (open) {
    case IssueOpen::repondu:
      return IssueBus::remise;
    case IssueOpen::delai_passe:
      return IssueBus::sans_reponse;
    case IssueOpen::trop_long:
      return IssueBus::refusee;
    case IssueOpen::refuse:
      break;
  }
  return IssueBus::personne;
}

IssueBus demarrer_par_le_bus(GDBusConnection* bus, const std::string& identifiant, const std::vector<std::string>& liens,
                             const std::function<void()>& avant_demarrage) {
  if (!nom_activable(bus, identifiant)) return IssueBus::personne;
  // Runs only once a start is possible and before the long call blocks: the launcher uses it to
  // extend its own wait.
  if (avant_demarrage) avant_demarrage();
  // The bus starts the host and holds the call until it takes its name; one that ends first (it
  // found another instance, or failed) makes the call fail.
  return issue_de(appel_open(bus, identifiant, liens, G_DBUS_CALL_FLAGS_NONE, DELAI_DEMARRAGE_INSTANCE));
}

}  // namespace

// With a deadline of 10000000 and the 250 ms margin, 9750000 is still in time and 9750001 is too
// late. Without a deadline, nothing is late.
bool echeance_passee(std::optional<std::int64_t> echeance_us, std::int64_t maintenant_us) {
  return echeance_us && maintenant_us + std::chrono::microseconds(MARGE_ECHEANCE).count() > *echeance_us;
}

IssueBus ouvrir_par_le_bus(const std::string& identifiant, const std::vector<std::string>& liens,
                           std::chrono::milliseconds delai, const std::function<void()>& avant_demarrage) {
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr),
                                                                  &g_object_unref);
  if (!bus) return IssueBus::personne;
  // A few instances in a row may end while they are handed the addresses; past that, none answered.
  for (int tour = 0; tour < 4; ++tour) {
    const std::string avant = proprietaire(bus.get(), identifiant);
    if (avant.empty()) return demarrer_par_le_bus(bus.get(), identifiant, liens, avant_demarrage);
    // Without auto-start, an owner that vanishes since the lookup makes the call fail, instead of
    // having the bus start a host under this short delay and without `avant_demarrage`.
    const IssueOpen open = appel_open(bus.get(), identifiant, liens, G_DBUS_CALL_FLAGS_NO_AUTO_START, delai);
    // Gone from the bus while it was waited for: it was not silent, it ended without the addresses.
    if (open == IssueOpen::delai_passe && proprietaire(bus.get(), identifiant) != avant) continue;
    // A timeout gets here only if the same unique name still holds the bus name: that instance is
    // the silent one.
    return issue_de(open);
  }
  // Reached when all four rounds timed out and the owner changed each time. The launcher's own
  // wait is also four times its answer delay, so the two counts go together.
  return IssueBus::sans_reponse;
}

}  // namespace tilver
