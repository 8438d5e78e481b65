/*
 * Turns semantic version text into three numbers and two identifier lists, writes them back as
 * text, and ranks two versions. Parsing cuts at the first '+' before it looks for a '-', so a
 * hyphen in the build part is not taken for a pre-release mark. Each part has its own reader, and
 * the first error ends the parse. Ranking relies on a rule the parser enforces, no leading zeros
 * in numeric identifiers.
 */
#include "version.hpp"

#include "texte.hpp"

#include <algorithm>
#include <charconv>

namespace tilver::maj {
namespace {

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

bool est_caractere_identifiant(char c) {
  return est_chiffre(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool tout_chiffres(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), est_chiffre); }

// A lone "0" is a number, while "01" is refused for its leading zero.
Resultat<std::uint64_t> lire_nombre(std::string_view s, const char* nom) {
  if (s.empty()) return Erreur{std::string("unexpected end of input while parsing ") + nom + " version number"};
  if (!tout_chiffres(s)) return Erreur{std::string("unexpected character in ") + nom + " version number"};
  if (s.size() > 1 && s[0] == '0') return Erreur{std::string("invalid leading zero in ") + nom + " version number"};
  std::uint64_t n = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Only digits reach this point, so what can still fail is the range: 18446744073709551615 is
  // read, one more is refused.
  if (ec != std::errc() || fin != s.data() + s.size())
    return Erreur{std::string("value of ") + nom + " version number exceeds u64::MAX"};
  return n;
}

Resultat<std::vector<std::string>> lire_identifiants(std::string_view s, bool preversion) {
  const char* nom = preversion ? "pre-release" : "build metadata";
  std::vector<std::string> ids;
  for (auto id : couper(s, '.')) {
    if (id.empty()) return Erreur{std::string("empty identifier segment in ") + nom};
    if (!std::all_of(id.begin(), id.end(), est_caractere_identifiant))
      return Erreur{std::string("unexpected character in ") + nom + " identifier"};
    // Only purely numeric identifiers are held to this: "0" and "0a" pass, "01" does not. Build
    // identifiers keep their zeros.
    if (preversion && id.size() > 1 && id[0] == '0' && tout_chiffres(id))
      return Erreur{"invalid leading zero in pre-release identifier"};
    ids.emplace_back(id);
  }
  return ids;
}

// Numbers are compared as text, so their size has no bound: "9" comes before "10" because it is
// shorter. A numeric identifier ranks below one with a letter or hyphen.
std::strong_ordering comparer_identifiant(const std::string& a, const std::string& b) {
  bool na = tout_chiffres(a), nb = tout_chiffres(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Resultat<VersionSemantique> lire_version(std::string_view texte) {
  if (texte.empty()) return Erreur{"empty string, expected a semver version"};
  auto plus = texte.find('+');
  // Without a '+', find gives npos and substr keeps the whole text.
  std::string_view avant = texte.substr(0, plus);
  std::string_view apres_plus = plus == std::string_view::npos ? std::string_view{} : texte.substr(plus + 1);
  auto tiret = avant.find('-');
  std::string_view noyau = avant.substr(0, tiret);

  auto parties = couper(noyau, '.');
  if (parties.size() < 3) return Erreur{"unexpected end of input while parsing version number"};
  if (parties.size() > 3) return Erreur{"unexpected character '.' after patch version number"};
  VersionSemantique v;
  static constexpr const char* noms[] = {"major", "minor", "patch"};
  std::uint64_t* champs[] = {&v.majeure, &v.mineure, &v.correctif};
  for (int i = 0; i < 3; ++i) {
    auto n = lire_nombre(parties[i], noms[i]);
    if (!n) return Erreur{n.erreur()};
    *champs[i] = n.valeur();
  }
  // The sign's position decides, not the text after it, so "1.0.0-" still goes through the
  // identifier reader.
  if (tiret != std::string_view::npos) {
    auto ids = lire_identifiants(avant.substr(tiret + 1), true);
    if (!ids) return Erreur{ids.erreur()};
    v.preversion = std::move(ids.valeur());
  }
  if (plus != std::string_view::npos) {
    auto ids = lire_identifiants(apres_plus, false);
    if (!ids) return Erreur{ids.erreur()};
    v.construction = std::move(ids.valeur());
  }
  return v;
}

std::string ecrire_version(const VersionSemantique& v) {
  std::string s = std::to_string(v.majeure) + "." + std::to_string(v.mineure) + "." + std::to_string(v.correctif);
  auto joindre = [&s](char sep, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The first identifier takes the list's own sign and the others a dot: {"rc", "1"} gives
      // "-rc.1", and an empty list writes nothing.
      s += i == 0 ? sep : '.';
      s += ids[i];
    }
  };
  joindre('-', v.preversion);
  joindre('+', v.construction);
  return s;
}

// Two versions that differ only in their build part are equal here, though operator== tells them
// apart.
std::strong_ordering comparer_versions(const VersionSemantique& a, const VersionSemantique& b) {
  if (auto c = a.majeure <=> b.majeure; c != 0) return c;
  if (auto c = a.mineure <=> b.mineure; c != 0) return c;
  if (auto c = a.correctif <=> b.correctif; c != 0) return c;
  // A version with a pre-release part sorts before the same version without one.
  if (a.preversion.empty() != b.preversion.empty())
    return a.preversion.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  auto n = std::min(a.preversion.size(), b.preversion.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = comparer_identifiant(a.preversion[i], b.preversion[i]); c != 0) return c;
  // The shared identifiers are equal, so the longer list ranks higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return a.preversion.size() <=> b.preversion.size();
}

}  // namespace tilver::maj
