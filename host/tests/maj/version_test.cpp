/*
 * Checks with tables how versions are read, written back and ordered, and which dates pass or with
 * what message they fail. Many cases sit at the borders of the rules, where plain text comparison
 * or a looser reader would answer differently.
 */
#include <gtest/gtest.h>

#include "date.hpp"
#include "version.hpp"

using namespace tilver::maj;

namespace {

// Reduces the comparison to -1, 0 or 1 so that the table can hold plain numbers.
int ordre(const char* a, const char* b) {
  auto va = lire_version(a), vb = lire_version(b);
  EXPECT_TRUE(va.ok()) << a;
  EXPECT_TRUE(vb.ok()) << b;
  auto c = comparer_versions(va.valeur(), vb.valeur());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

TEST(VersionSemantique, PrecedenceSuitLesRegles) {
  struct Cas {
    const char* a;
    const char* b;
    int attendu;
  };
  // Pre-release identifiers are compared one by one: beta.2 comes before beta.11 because 2 < 11 as
  // numbers. The last row needs the full unsigned 64-bit range, as 18446744073709551615 is 2^64 -
  // 1.
  const Cas cas[] = {
      {"2.1.2", "2.1.1", 1},
      {"2.1.1", "2.1.1", 0},
      {"2.1.0", "2.1.1", -1},
      {"2.10.0", "2.9.9", 1},  // numbers, not text
      {"10.0.0", "9.99.99", 1},
      {"2.2.0-beta.1", "2.2.0", -1},  // a pre-release sorts before its version
      {"2.2.0-beta.1", "2.1.1", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric before alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"2.1.1+build.5", "2.1.1", 0},  // build metadata does not count
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const auto& c : cas) EXPECT_EQ(ordre(c.a, c.b), c.attendu) << c.a << " vs " << c.b;
}

TEST(VersionSemantique, LectureEtEcriture) {
  // `0a` may start with a zero because it is not a number; `01` in the list below is refused.
  for (const char* v : {"2.2.0", "0.0.0", "1.2.3-rc.1+abc.7", "1.0.0-x-y.0a"}) {
    auto r = lire_version(v);
    ASSERT_TRUE(r.ok()) << v << ": " << r.erreur();
    EXPECT_EQ(ecrire_version(r.valeur()), v);
  }
  // Three numbers are required, without leading zeros, prefix or spaces. The last entry does not
  // fit in 64 bits.
  for (const char* v : {"", "2", "2.1", "2.1.1.1", "02.1.1", "2.01.1", "2.1.1-01", "2.1.1-", "2.1.1+", "2.1.x",
                        "v2.1.1", " 2.1.1", "2.1.1-beta..1", "2.1.1-é", "99999999999999999999.0.0"})
    EXPECT_FALSE(lire_version(v).ok()) << v;
}

TEST(DateRfc3339, AdmetLesFormesValidesEtDitPourquoiSinon) {
  // An empty result means a valid date. Second 60 is admitted for leap seconds, and 2024 has a 29
  // February.
  for (const char* d : {"2026-12-16T08:00:00Z", "2026-12-16t08:00:00z", "2026-12-16 08:00:00Z",
                        "2024-02-29T23:59:60.123456+01:00", "2026-01-31T00:00:00-23:59"})
    EXPECT_FALSE(erreur_date_rfc3339(d).has_value()) << d;
  struct Cas {
    const char* date;
    const char* message;
  };
  // The message separates shape from value: 2025-02-29 is well formed but does not exist, so it is
  // out of range.
  const Cas refus[] = {
      {"2026-12-16", "premature end of input"},
      {"2026-12-16T08:00:00", "premature end of input"},
      {"16/12/2026 08:00", "input contains invalid characters"},
      {"2026-12-16T08:00:00+0100", "input contains invalid characters"},
      {"2025-02-29T08:00:00Z", "input is out of range"},
      {"2026-13-01T08:00:00Z", "input is out of range"},
      {"2026-12-16T24:00:00Z", "input is out of range"},
      {"2026-12-16T08:00:00+24:00", "input is out of range"},
      {"2026-12-16T08:00:00Z trop", "trailing input"},
  };
  // `valide` matches no message in the table, so a date accepted by mistake fails the comparison.
  for (const auto& c : refus) EXPECT_EQ(erreur_date_rfc3339(c.date).value_or("valide"), c.message) << c.date;
}
