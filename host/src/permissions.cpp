/*
 * Decides whether a caller may run a command, and whether an address or a path lies within the
 * scopes its grants carry. The table maps full command names to grants, some of which hold the
 * number of a scope, a list of patterns. A command check looks at refusals, then at grants, and
 * returns the scopes of the grants that cover the caller; the address and path checks take such a
 * list. Refusals win at both stages. One glob matcher serves window labels, whole addresses and
 * single path steps.
 */
#include "permissions.hpp"

#include <initializer_list>

namespace tilver {

namespace {

using Liste = std::initializer_list<const char*>;

// Keys are built as "plugin:fs|mkdir", the exact text verifier_commande looks up. Grants are
// appended, so a command named twice keeps both.
void accorder(TablePermissions& t, const char* service, Liste commandes, std::optional<int> portee = {}) {
  for (const char* commande : commandes) {
    const std::string nom = std::string("plugin:") + service + "|" + commande;
    t.autorises[nom].push_back(Octroi{"principale", true, portee});
  }
}

// Each value becomes an object of its own, such as {"url": "tel:*"}, the shape the checks below
// expect.
Portee portee_de(const char* cle, Liste valeurs) {
  Portee p;
  for (const char* v : valeurs) p.autorises.push_back(nlohmann::json{{cle, v}});
  return p;
}

}  // namespace

TablePermissions table_permissions() {
  TablePermissions t;
  accorder(t, "app",
           {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
            "version", "host_version"});
  accorder(t, "event", {"emit", "emit_to", "listen", "unlisten"});
  accorder(t, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  accorder(t, "menu",
           {"append",
            "create_default",
            "get",
            "insert",
            "is_checked",
            "is_enabled",
            "items",
            "new",
            "popup",
            "prepend",
            "remove",
            "remove_at",
            "set_accelerator",
            "set_as_app_menu",
            "set_as_help_menu_for_nsapp",
            "set_as_window_menu",
            "set_as_windows_menu_for_nsapp",
            "set_checked",
            "set_enabled",
            "set_icon",
            "set_text",
            "text"});
  accorder(t, "path",
           {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  accorder(t, "resources", {"close"});
  accorder(t, "tray",
           {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
            "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  accorder(t, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  accorder(t, "window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                         "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                         "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                         "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                         "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                         "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                         "scale_factor",       "scene_identifier",   "theme",           "title"});
  accorder(t, "deep-link", {"get_current"});
  accorder(t, "notification",
           {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
            "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
            "register_listener", "remove_active", "remove_listener", "request_permission", "show"});
  accorder(t, "updater", {"check", "download", "download_and_install", "install"});
  // The last argument is a scope number and needs its entry in t.portees below. Without one the
  // command would be admitted with no scope, and the address and path checks admit nothing from an
  // empty list.
  accorder(t, "opener", {"open_url"}, 1);
  accorder(t, "fs", {"mkdir"}, 2);
  accorder(t, "fs", {"open", "write", "write_file"}, 3);
  accorder(t, "fs", {"exists"}, 4);

  t.portees[1] = portee_de("url", {"https://*", "http://127.0.0.1:*", "http://localhost:*", "mailto:*", "tel:*"});
  // A final "**" does not match the folder itself, so the folder has its own entry here. Scope 3
  // leaves it out: opening and writing concern only what lies below.
  t.portees[2] = portee_de("path", {"$DOCUMENT/TILVER", "$DOCUMENT/TILVER/**"});
  t.portees[3] = portee_de("path", {"$DOCUMENT/TILVER/**"});
  t.portees[4] = portee_de("path", {"$DOCUMENT/TILVER", "$DOCUMENT/TILVER/**"});
  return t;
}

namespace {

// Both conditions must hold; a grant with pages_embarquees false accepts any page in a matching
// window.
bool octroi_couvre(const Octroi& o, const Appelant& a) {
  return motif_texte(o.motif_fenetre, a.fenetre) && (!o.pages_embarquees || a.page_embarquee);
}

}  // namespace

// An admitted command can come back with an empty list, which means that no scope was attached,
// not that it was refused.
Resultat<std::vector<Portee>> verifier_commande(const TablePermissions& table, std::string_view commande,
                                                const Appelant& appelant) {
  const auto refus = Erreur{"Command " + std::string(commande) + " not allowed by ACL"};
  // A refusal counts only when it covers this caller; otherwise the grants still decide.
  if (auto r = table.refuses.find(commande); r != table.refuses.end()) {
    for (const Octroi& o : r->second)
      if (octroi_couvre(o, appelant)) return refus;
  }
  auto a = table.autorises.find(commande);
  if (a == table.autorises.end()) return refus;
  bool admis = false;
  std::vector<Portee> portees;
  // The scopes of all matching grants are gathered, so a caller covered by two grants gets the
  // patterns of both.
  for (const Octroi& o : a->second) {
    if (!octroi_couvre(o, appelant)) continue;
    admis = true;
    if (o.portee) {
      if (auto p = table.portees.find(*o.portee); p != table.portees.end()) portees.push_back(p->second);
    }
  }
  if (!admis) return refus;
  return portees;
}

bool motif_texte(std::string_view motif, std::string_view texte) {
  // Iterative glob with one backtracking point: linear enough for any input.
  std::size_t m = 0, t = 0, etoile = std::string_view::npos, reprise = 0;
  while (t < texte.size()) {
    // The star is tested before the equal characters, or a '*' in the text would use up the
    // pattern's star as an ordinary character.
    if (m < motif.size() && motif[m] == '*') {
      etoile = m++;
      reprise = t;
    } else if (m < motif.size() && motif[m] == texte[t]) {
      ++m;
      ++t;
    } else if (etoile != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching resumes after it. With
      // "a*c" and "abcc", the star first takes "b", the pattern ends one character early, then the
      // star takes "bc" and the last 'c' fits.
      m = etoile + 1;
      t = ++reprise;
    } else {
      return false;
    }
  }
  while (m < motif.size() && motif[m] == '*') ++m;
  // The text is used up, so the pattern matches only if nothing but stars was left in it.
  return m == motif.size();
}

namespace {

// For a pattern naming one host ("http://127.0.0.1:*"), the address's authority must
// be exactly that host and a port: "http://127.0.0.1:1@example.org/" names example.org.
bool hote_conforme(std::string_view motif, std::string_view adresse) {
  const auto sep = motif.find("://");
  if (sep == std::string_view::npos) return true;
  const std::string_view reste_motif = motif.substr(sep + 3);
  const auto fin_hote = reste_motif.find_first_of(":/*");
  if (fin_hote == 0 || fin_hote == std::string_view::npos) return true;
  const std::string_view hote = reste_motif.substr(0, fin_hote);
  // Must follow a successful glob match: with no star in the scheme, the address then begins with
  // the same sep + 3 characters and substr stays in range.
  const std::string_view reste = adresse.substr(sep + 3);
  const std::string_view autorite = reste.substr(0, reste.find_first_of("/?#"));
  // What precedes an '@' is user information, and the real host comes after it.
  if (autorite.find('@') != std::string_view::npos) return false;
  if (autorite.substr(0, hote.size()) != hote) return false;
  const std::string_view apres = autorite.substr(hote.size());
  if (reste_motif[fin_hote] == ':') {
    if (apres.size() < 2 || apres[0] != ':') return false;
    for (char c : apres.substr(1))
      if (c < '0' || c > '9') return false;
    return true;
  }
  return apres.empty();
}

// A denied entry wins over every allowed one.
template <class Correspond>
bool admis_par(const std::vector<Portee>& portees, Correspond correspond) {
  // A match does not end the loop, because a later scope may still refuse the entry. An empty list
  // admits nothing.
  bool admis = false;
  for (const Portee& p : portees) {
    for (const auto& e : p.refuses)
      if (correspond(e)) return false;
    for (const auto& e : p.autorises)
      if (correspond(e)) admis = true;
  }
  return admis;
}

// Refuses spaces, control characters and backslashes. Browsers read a backslash in a web address
// as a slash, which would end the host at another place than hote_conforme does. The unsigned type
// keeps bytes from 0x80 up out of the first test.
bool adresse_propre(std::string_view adresse) {
  for (unsigned char c : adresse)
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  return !adresse.empty();
}

}  // namespace

bool adresse_admise(const std::vector<Portee>& portees, std::string_view adresse) {
  if (!adresse_propre(adresse)) return false;
  // An entry without a text "url" matches nothing, in either list.
  auto correspond = [&](const nlohmann::json& entree) {
    if (!entree.is_object() || !entree.contains("url") || !entree["url"].is_string()) return false;
    const std::string& motif = entree["url"].get_ref<const std::string&>();
    return motif_texte(motif, adresse) && hote_conforme(motif, adresse);
  };
  return admis_par(portees, correspond);
}

namespace {

// Gives views into chemin, which must outlive the list. "/a//./b/" gives "a" and "b"; a ".." step
// is kept for the caller to judge.
std::vector<std::string_view> etapes(std::string_view chemin) {
  std::vector<std::string_view> liste;
  std::size_t debut = 0;
  while (debut <= chemin.size()) {
    std::size_t fin = chemin.find('/', debut);
    if (fin == std::string_view::npos) fin = chemin.size();
    const std::string_view etape = chemin.substr(debut, fin - debut);
    if (!etape.empty() && etape != ".") liste.push_back(etape);
    debut = fin + 1;
  }
  return liste;
}

// "**" stands for any number of steps, but a final "**" needs at least one:
// "TILVER/**" names what lies below "TILVER", not the folder itself.
bool etapes_correspondent(const std::vector<std::string_view>& motif, std::size_t m,
                          const std::vector<std::string_view>& chemin, std::size_t c) {
  if (m == motif.size()) return c == chemin.size();
  if (motif[m] == "**") {
    if (m + 1 == motif.size()) return c < chemin.size();
    for (std::size_t k = c; k <= chemin.size(); ++k)
      if (etapes_correspondent(motif, m + 1, chemin, k)) return true;
    return false;
  }
  // The glob sees one step at a time, so a '*' cannot reach across a slash.
  if (c == chemin.size() || !motif_texte(motif[m], chemin[c])) return false;
  return etapes_correspondent(motif, m + 1, chemin, c + 1);
}

bool chemin_correspond(std::string_view motif, std::string_view documents, std::string_view chemin) {
  std::string developpe(motif);
  constexpr std::string_view VARIABLE = "$DOCUMENT";
  if (developpe.compare(0, VARIABLE.size(), VARIABLE) == 0) developpe.replace(0, VARIABLE.size(), documents);
  // Normalised after the folder is put in, so both sides are cut into steps alike. If the result
  // is not absolute or holds "..", the pattern matches nothing.
  const auto m = normaliser_chemin(developpe);
  if (!m) return false;
  return etapes_correspondent(etapes(*m), 0, etapes(chemin), 0);
}

}  // namespace

std::optional<std::string> normaliser_chemin(std::string_view chemin) {
  if (chemin.empty() || chemin[0] != '/') return std::nullopt;
  // System calls stop at a zero byte, so the path opened would be shorter than the one checked.
  if (chemin.find('\0') != std::string_view::npos) return std::nullopt;
  std::string net;
  for (std::string_view etape : etapes(chemin)) {
    // Refused rather than resolved, because after a symbolic link the text alone does not tell
    // where ".." leads.
    if (etape == "..") return std::nullopt;
    net += '/';
    net += etape;
  }
  // "/" has no steps and leaves net empty, so the root is given back explicitly.
  return net.empty() ? "/" : net;
}

bool chemin_admis(const std::vector<Portee>& portees, std::string_view documents, std::string_view chemin) {
  const auto net = normaliser_chemin(chemin);
  if (!net) return false;
  auto correspond = [&](const nlohmann::json& entree) {
    if (!entree.is_object() || !entree.contains("path") || !entree["path"].is_string()) return false;
    return chemin_correspond(entree["path"].get_ref<const std::string&>(), documents, *net);
  };
  return admis_par(portees, correspond);
}

}  // namespace tilver
