/*
 * Reads the text once from left to right through a Lecteur and returns the message of the first
 * problem met. Date and time ranges are checked only after the whole text has been read, so a
 * malformed ending is reported before a month 13; the offset's own range is checked as soon as it
 * is read.
 */
#include "date.hpp"

namespace tilver::maj {
namespace {

constexpr const char* kCourt = "premature end of input";
constexpr const char* kInvalide = "input contains invalid characters";
constexpr const char* kHorsBornes = "input is out of range";

struct Lecteur {
  std::string_view s;
  std::size_t i = 0;

  bool fini() const { return i >= s.size(); }

  // Reads exactly n digits; nullopt with the message set on failure.
  std::optional<int> chiffres(int n, const char*& erreur) {
    // On failure the cursor stays on the offending character. Callers ask for four digits at most,
    // so v cannot overflow.
    int v = 0;
    for (int k = 0; k < n; ++k, ++i) {
      if (fini()) {
        erreur = kCourt;
        return std::nullopt;
      }
      char c = s[i];
      if (c < '0' || c > '9') {
        erreur = kInvalide;
        return std::nullopt;
      }
      v = v * 10 + (c - '0');
    }
    return v;
  }

  bool signe(char attendu, const char*& erreur) {
    if (fini()) {
      erreur = kCourt;
      return false;
    }
    if (s[i] != attendu) {
      erreur = kInvalide;
      return false;
    }
    ++i;
    return true;
  }
};

// 2024 and 2000 are leap years, 1900 is not.
bool bissextile(int a) { return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0; }

// mois must be 1 to 12, since it indexes the table.
int jours_du_mois(int annee, int mois) {
  static constexpr int jours[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return mois == 2 && bissextile(annee) ? 29 : jours[mois - 1];
}

}  // namespace

std::optional<std::string> erreur_date_rfc3339(std::string_view texte) {
  Lecteur l{texte};
  const char* e = nullptr;
  auto annee = l.chiffres(4, e);
  // Whichever read failed has set e, so it is never null here.
  if (!annee || !l.signe('-', e)) return e;
  auto mois = l.chiffres(2, e);
  if (!mois || !l.signe('-', e)) return e;
  auto jour = l.chiffres(2, e);
  if (!jour) return e;
  if (l.fini()) return kCourt;
  char t = texte[l.i];
  if (t != 'T' && t != 't' && t != ' ') return kInvalide;
  ++l.i;
  auto heure = l.chiffres(2, e);
  if (!heure || !l.signe(':', e)) return e;
  auto minute = l.chiffres(2, e);
  if (!minute || !l.signe(':', e)) return e;
  auto seconde = l.chiffres(2, e);
  if (!seconde) return e;
  if (!l.fini() && texte[l.i] == '.') {
    ++l.i;
    std::size_t debut = l.i;
    while (!l.fini() && texte[l.i] >= '0' && texte[l.i] <= '9') ++l.i;
    // A fraction needs at least one digit but may have any number, and its value is dropped.
    // "08:00:00." is cut short, while "08:00:00.Z" holds an invalid character.
    if (l.i == debut) return l.fini() ? kCourt : kInvalide;
  }
  if (l.fini()) return kCourt;
  char z = texte[l.i++];
  if (z == '+' || z == '-') {
    auto oh = l.chiffres(2, e);
    if (!oh || !l.signe(':', e)) return e;
    auto om = l.chiffres(2, e);
    if (!om) return e;
    if (*oh > 23 || *om > 59) return kHorsBornes;
  } else if (z != 'Z' && z != 'z') {
    return kInvalide;
  }
  if (!l.fini()) return std::string("trailing input");
  // The month tests must stay ahead of jours_du_mois, which they keep from reading outside its
  // table. "2023-02-29" fails here because that February has 28 days.
  if (*mois < 1 || *mois > 12 || *jour < 1 || *jour > jours_du_mois(*annee, *mois)) return kHorsBornes;
  // 60 is a leap second.
  if (*heure > 23 || *minute > 59 || *seconde > 60) return kHorsBornes;
  return std::nullopt;
}

}  // namespace tilver::maj
