/*
 * Turns the endpoint's JSON into a Manifeste and picks one package from it. Parsing stops at the
 * first field that is missing or of the wrong type and returns an Erreur, JSON exceptions
 * included. A manifest takes one of two forms: a platforms object, or a url and signature at the
 * top level; when the first is present, the second is not read. Whether a platform entry is
 * complete is left to the choice, which knows the keys that matter.
 */
#include "manifeste.hpp"

#include <nlohmann/json.hpp>

#include "date.hpp"

namespace tilver::maj {
namespace {

using nlohmann::json;

// Accepts "a:b"; refuses "dir/file" (no colon), ":b" (empty scheme), "a:" (nothing after it) and
// "1a:b" (the scheme must start with a letter).
bool adresse_absolue(const std::string& u) {
  // scheme ":" with something after it
  auto deux_points = u.find(':');
  if (deux_points == std::string::npos || deux_points == 0 || deux_points + 1 >= u.size()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(u[0])) return false;
  for (std::size_t i = 1; i < deux_points; ++i) {
    char c = u[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// An optional text field: absent or null gives nothing, any other type is refused.
Resultat<std::optional<std::string>> texte_facultatif(const json& o, const char* cle) {
  auto it = o.find(cle);
  if (it == o.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return Erreur{std::string("invalid type for `") + cle + "`: expected a string"};
  return std::optional<std::string>{it->get<std::string>()};
}

Resultat<std::optional<std::string>> adresse_facultative(const json& o) {
  auto u = texte_facultatif(o, "url");
  if (!u) return u;
  if (u.valeur() && !adresse_absolue(*u.valeur()))
    return Erreur{"invalid value for `url`: relative URL without a base"};
  return u;
}

// Either field may be missing without an error, because the two manifest forms treat a gap
// differently.
Resultat<Paquet> lire_paquet(const json& o) {
  auto url = adresse_facultative(o);
  if (!url) return Erreur{url.erreur()};
  auto sig = texte_facultatif(o, "signature");
  if (!sig) return Erreur{sig.erreur()};
  return Paquet{url.valeur(), sig.valeur()};
}

}  // namespace

Resultat<Manifeste> lire_manifeste(std::string_view texte) {
  json j;
  try {
    j = json::parse(texte);
  } catch (const json::exception& e) { return Erreur{e.what()}; }
  if (!j.is_object()) return Erreur{"invalid type: expected an update manifest object"};

  Manifeste m;
  const json* v = nullptr;
  // "name" stands in only when "version" is absent. A "version" present but null is an error, even
  // beside a usable "name".
  if (auto it = j.find("version"); it != j.end()) v = &*it;
  else if (auto it2 = j.find("name"); it2 != j.end()) v = &*it2;
  if (v == nullptr || v->is_null()) return Erreur{"the `version` field was not set on the updater response"};
  if (!v->is_string()) return Erreur{"invalid type for `version`: expected a string"};
  // A view into j, which stays alive and unchanged until the version is read. The loop strips each
  // leading "v", so "vv2.1.1" reads as "2.1.1".
  std::string_view texte_version = v->get_ref<const std::string&>();
  while (!texte_version.empty() && texte_version.front() == 'v') texte_version.remove_prefix(1);
  auto version = lire_version(texte_version);
  if (!version) return Erreur{version.erreur()};
  m.version = std::move(version.valeur());

  auto notes = texte_facultatif(j, "notes");
  if (!notes) return Erreur{notes.erreur()};
  m.notes = notes.valeur();

  auto date = texte_facultatif(j, "pub_date");
  if (!date) return Erreur{date.erreur()};
  if (date.valeur()) {
    // The date is checked, then kept as the text received.
    if (auto e = erreur_date_rfc3339(*date.valeur())) return Erreur{"invalid value for `pub_date`: " + *e};
    m.date_publication = date.valeur();
  }

  // A null platforms counts as absent and falls through to the flat form. An empty object counts
  // as present, so the choice later fails.
  if (auto it = j.find("platforms"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return Erreur{"invalid type for `platforms`: expected an object"};
    std::map<std::string, Paquet> plateformes;
    for (auto& [cle, valeur] : it->items()) {
      // One malformed entry refuses the whole manifest, even for a platform other than this one.
      if (!valeur.is_object()) return Erreur{"invalid type for `platforms." + cle + "`: expected an object"};
      auto p = lire_paquet(valeur);
      if (!p) return Erreur{p.erreur()};
      plateformes.emplace(cle, std::move(p.valeur()));
    }
    m.plateformes = std::move(plateformes);
    return m;
  }

  auto plat = lire_paquet(j);
  if (!plat) return Erreur{plat.erreur()};
  m.plat = std::move(plat.valeur());
  if (!m.plat.url) return Erreur{"the `url` field was not set on the updater response"};
  if (!m.plat.signature) return Erreur{"the `signature` field was not set on the updater response"};
  return m;
}

// An entry lacking url or signature is passed over like a missing one, so the next key gets its
// chance. A flat manifest ignores the keys.
Resultat<Paquet> choisir_paquet(const Manifeste& m, const std::vector<std::string>& cles) {
  if (!m.plateformes) return m.plat;
  for (const auto& cle : cles) {
    auto it = m.plateformes->find(cle);
    if (it != m.plateformes->end() && it->second.url && it->second.signature) return it->second;
  }
  std::string liste = "[";
  // The first key gets just a quote and later ones a comma before it, giving ["linux-x86_64-app",
  // "linux-x86_64"].
  for (std::size_t i = 0; i < cles.size(); ++i) liste += (i ? ", \"" : "\"") + cles[i] + "\"";
  liste += "]";
  return Erreur{"None of the fallback platforms `" + liste + "` were found in the response `platforms` object"};
}

}  // namespace tilver::maj
