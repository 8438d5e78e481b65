/*
 * Has a small package signed by the minisign tool with test keys, alters one input at a time and
 * checks the refusal texts of `verifier_paquet`. Signatures start as the text of the tool's file
 * and are wrapped in base64 for the update, as is the public key in the settings. Acceptance needs
 * the right key, intact bytes and a trusted comment that names the announced version.
 */
#include <gtest/gtest.h>

#include "maj.hpp"
#include "minisign.hpp"
#include "outils_essai.hpp"

using namespace tilver::maj;
using namespace tilver::essai;

namespace {

// The explicit length of 30 bytes keeps the NUL in the middle and what follows it; `à` takes two
// bytes in UTF-8.
const std::string kPaquet = std::string("paquet de mise à jour\0binaire", 30);

// The whole key file is encoded, comment line included, though its key line is base64 already.
std::string cle_publique(const char* nom) { return base64(lire_fichier(donnees_essai() / nom)); }

// The whole check as `maj_installer` runs it, against the test key.
std::string verdict(const std::string& fichier_signature, const std::string& contenu = kPaquet,
                    const std::string& annoncee = "2.2.0") {
  ReglagesMaj r;
  r.cle_publique = cle_publique("essai.pub");
  MiseAJourDispo m{annoncee, "", std::nullopt, "https://exemple.org/p.tar.gz", base64(fichier_signature)};
  auto ok = verifier_paquet(r, m, std::span(reinterpret_cast<const std::uint8_t*>(contenu.data()), contenu.size()));
  return ok ? "ok" : ok.erreur();
}

// The signed bytes are always `kPaquet`; a changed package is obtained by passing other contents
// to `verdict`.
std::string signe(const char* cle, const std::string& commentaire, bool ancien = false) {
  return signer(kPaquet, donnees_essai() / cle, commentaire, ancien);
}

}  // namespace

TEST(Minisign, SignaturesDeMinisignAdmisesDansLesDeuxVariantes) {
  EXPECT_EQ(verdict(signe("essai.key", "timestamp:1\tversion:2.2.0")), "ok");        // "ED", prehashed
  EXPECT_EQ(verdict(signe("essai.key", "timestamp:1\tversion:2.2.0", true)), "ok");  // legacy "Ed"
  EXPECT_EQ(verdict(signe("essai.key", "sans champ de version")),
            "The signature does not name the version it was "
            "signed for: its trusted comment has no `version:` field, so the package cannot be bound to the announced "
            "version 2.2.0.");
  EXPECT_EQ(verdict(signe("essai.key", "version:v2.2.0")),
            "The update was signed for version v2.2.0 but the update "
            "endpoint announced version 2.2.0. The endpoint response may have been tampered with to force installing "
            "a different release.");  // "v2.2.0" does not parse, so the texts must be equal
  // Build metadata counts here, although it does not when versions are ordered: 2.2.0+build.1 has
  // the same precedence as 2.2.0 and is still refused.
  EXPECT_EQ(verdict(signe("essai.key", "version:2.2.0+build.1")),
            "The update was signed for version 2.2.0+build.1 "
            "but the update endpoint announced version 2.2.0. The endpoint response may have been tampered with to "
            "force installing a different release.");
}

TEST(Minisign, RefusAvecLesTextesAttendus) {
  const std::string bonne = signe("essai.key", "timestamp:1\tversion:2.2.0");
  struct Cas {
    std::string nom, signature, contenu, attendu;
  };
  // Edited after signing, with the length unchanged. The package bytes still match their
  // signature; the change is caught by the second signature, which covers the trusted comment.
  std::string commentaire_change = bonne;
  commentaire_change.replace(commentaire_change.find("timestamp:1"), 11, "timestamp:2");
  std::string base64_abime = bonne;
  // The signature line follows the first newline; its fifth character becomes one outside the
  // base64 alphabet.
  base64_abime[base64_abime.find('\n') + 5] = '*';
  const Cas cas[] = {
      {"autre clé", signe("autre.key", "version:2.2.0"), kPaquet,
       "The signature was created with a different key than the one provided"},
      {"autre version signée", signe("essai.key", "timestamp:1\tversion:2.2.1"), kPaquet,
       "The update was signed for version 2.2.1 but the update endpoint announced version 2.2.0. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"paquet modifié", bonne, kPaquet + "!", "The signature verification failed"},
      {"paquet modifié, ancien format", signe("essai.key", "version:2.2.0", true), kPaquet + "!",
       "The signature verification failed"},
      {"commentaire de confiance modifié", commentaire_change, kPaquet, "The signature verification failed"},
      {"base64 abîmé", base64_abime, kPaquet, "Invalid encoding in minisign data"},
      {"fichier tronqué", bonne.substr(0, bonne.find("trusted")), kPaquet, "Invalid encoding in minisign data"},
  };
  for (const auto& c : cas) EXPECT_EQ(verdict(c.signature, c.contenu), c.attendu) << c.nom;
}

TEST(Minisign, SignatureDuManifesteIllisible) {
  ReglagesMaj r;
  r.cle_publique = cle_publique("essai.pub");
  // Takes the signature as the manifest would give it, without the encoding that `verdict` adds.
  // The expected messages concern the signature itself, so an empty package is enough.
  auto essai = [&](const std::string& sig) {
    MiseAJourDispo m{"2.2.0", "", std::nullopt, "https://exemple.org/p", sig};
    auto ok = verifier_paquet(r, m, {});
    return ok ? std::string("ok") : ok.erreur();
  };
  EXPECT_NE(essai("pas du base64 !").find("invalid base64"), std::string::npos);
  EXPECT_EQ(essai(base64("\xff\xfe\x80 pas de l'UTF-8")),
            "the signature cannot be decoded: it must be valid base64 text of the contents of the signature file made "
            "by the packaging tool");
  // An unknown algorithm in a well-formed file.
  std::string sig = signe("essai.key", "version:2.2.0");
  auto debut = sig.find('\n') + 1;
  // The real key identifier is reused so that a key mismatch is not reported in place of the
  // unknown algorithm. The new line holds 2 + 8 + 64 = 74 bytes: algorithm, identifier, signature.
  auto ligne = lire_signature(sig);
  ASSERT_TRUE(ligne.ok());
  std::string brut =
      "Ex" + std::string(reinterpret_cast<const char*>(ligne.valeur().identifiant.data()), 8) + std::string(64, '\0');
  sig.replace(debut, sig.find('\n', debut) - debut, base64(brut));
  EXPECT_EQ(essai(base64(sig)), "This signature algorithm is not supported by this implementation");
}

TEST(Minisign, CleDeConstruction) {
  auto cle = lire_cle_publique(cle_publique("essai.pub"));
  ASSERT_TRUE(cle.ok()) << cle.erreur();
  // Base64 gives 4 characters for 3 bytes, so 152 characters mean a key file of 112 to 114 bytes.
  EXPECT_EQ(cle_publique("essai.pub").size(), 152u);
  // The layout is right but the key line holds only two bytes, too few for an identifier and a
  // key.
  EXPECT_FALSE(lire_cle_publique(base64("untrusted comment: x\nRWQ=\n")).ok());
  EXPECT_FALSE(lire_cle_publique("***").ok());
}
