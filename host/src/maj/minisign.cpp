/*
 * Decodes minisign keys and signatures and checks a package against them with libsodium. Settings
 * and manifest carry the files wrapped in base64, so reading has two layers: the outer text gives
 * the file's lines, and the lines give fixed-size binary records cut up by offset. Verification
 * then needs three things to hold: the key identifier, the global signature over the trusted
 * comment, and the signature over the content. The signed version comes from that trusted comment,
 * so comparing it proves something only after verification has succeeded.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "texte.hpp"
#include "version.hpp"

namespace tilver::maj {
namespace {

constexpr const char* kEncodage = "Invalid encoding in minisign data";
constexpr const char* kPrefixeConfiance = "trusted comment: ";

// The static local makes sodium_init run once, even with several threads arriving together. It
// returns 1 when the library was already initialised, hence the test for a negative value.
void initialiser_sodium() {
  static const int init = sodium_init();
  if (init < 0) std::abort();  // libsodium cannot run without its RNG and CPU checks
}

// The pieces are views into the given text, which must outlive them. A final newline adds an empty
// last piece, so callers ask for a minimum number of lines, not an exact one.
std::vector<std::string_view> lignes(std::string_view texte) {
  auto ls = couper(texte, '\n');
  for (auto& l : ls)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return ls;
}

// Does no bounds check: the caller must have made sure that src holds at least depuis + N bytes.
template <std::size_t N>
void copier(std::array<std::uint8_t, N>& dest, const Octets& src, std::size_t depuis) {
  std::memcpy(dest.data(), src.data() + depuis, N);
}

}  // namespace

Resultat<Octets> decoder_base64(std::string_view texte) {
  initialiser_sodium();
  // Room for the largest result, with up to three bytes to spare: 56 characters give 56 / 4 * 3 +
  // 3 = 45 bytes, enough for a 42-byte key record.
  Octets sortie(texte.size() / 4 * 3 + 3);
  std::size_t longueur = 0;
  const char* fin = nullptr;
  // Given an end pointer, libsodium reports success even when it stops at a foreign character, so
  // the end must also match the end of the text. A trailing newline is therefore refused.
  if (sodium_base642bin(sortie.data(), sortie.size(), texte.data(), texte.size(), nullptr, &longueur, &fin,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != texte.data() + texte.size())
    return Erreur{"invalid base64 text at offset " + std::to_string(fin ? fin - texte.data() : 0)};
  sortie.resize(longueur);
  return sortie;
}

Resultat<ClePublique> lire_fichier_cle_publique(std::string_view texte) {
  auto ls = lignes(texte);
  // The comment on the first line is not examined; the key is on the second.
  if (ls.size() < 2) return Erreur{kEncodage};
  auto octets = decoder_base64(ls[1]);
  // 42 bytes: 2 for the algorithm, 8 for the identifier and 32 for the key, which gives the
  // offsets 2 and 10 below.
  if (!octets || octets.valeur().size() != 42) return Erreur{kEncodage};
  const auto& o = octets.valeur();
  if (o[0] != 'E' || o[1] != 'd') return Erreur{"Unexpected signature algorithm"};
  ClePublique cle;
  copier(cle.identifiant, o, 2);
  copier(cle.cle, o, 10);
  return cle;
}

Resultat<ClePublique> lire_cle_publique(std::string_view base64_du_fichier) {
  auto texte = decoder_base64(base64_du_fichier);
  if (!texte) return Erreur{texte.erreur()};
  const auto& o = texte.valeur();
  std::string_view vue(reinterpret_cast<const char*>(o.data()), o.size());
  // Binary data that happens to be valid base64 is stopped here, before it is split into lines.
  if (!est_utf8(vue)) return Erreur{kEncodage};
  return lire_fichier_cle_publique(vue);
}

// The algorithm bytes are copied without being judged; erreur_verification decides which ones it
// accepts.
Resultat<SignatureMinisign> lire_signature(std::string_view texte) {
  auto ls = lignes(texte);
  if (ls.size() < 4) return Erreur{kEncodage};
  auto sig = decoder_base64(ls[1]);
  // 74 bytes: 2 for the algorithm, 8 for the identifier and 64 for the signature.
  if (!sig || sig.valeur().size() != 74) return Erreur{kEncodage};
  if (ls[2].substr(0, std::strlen(kPrefixeConfiance)) != kPrefixeConfiance) return Erreur{kEncodage};
  auto globale = decoder_base64(ls[3]);
  if (!globale || globale.valeur().size() != 64) return Erreur{kEncodage};
  SignatureMinisign s;
  copier(s.algorithme, sig.valeur(), 0);
  copier(s.identifiant, sig.valeur(), 2);
  copier(s.signature, sig.valeur(), 10);
  // Stored without its prefix, as the global signature covers the comment's text alone. Trimming
  // or rewriting it would make verification fail.
  s.commentaire_confiance = std::string(ls[2].substr(std::strlen(kPrefixeConfiance)));
  copier(s.signature_globale, globale.valeur(), 0);
  return s;
}

Resultat<SignatureMinisign> lire_signature_manifeste(std::string_view base64_du_fichier) {
  auto octets = decoder_base64(base64_du_fichier);
  if (!octets) return Erreur{octets.erreur()};
  std::string_view vue(reinterpret_cast<const char*>(octets.valeur().data()), octets.valeur().size());
  if (!est_utf8(vue))
    return Erreur{
        "the signature cannot be decoded: it must be valid base64 text of the contents of the signature file "
        "made by the packaging tool"};
  return lire_signature(vue);
}

std::optional<std::string> erreur_verification(const ClePublique& cle, const SignatureMinisign& sig,
                                               std::span<const std::uint8_t> contenu) {
  initialiser_sodium();
  // The identifier is a label, not proof: comparing it first gives a clearer message than a failed
  // signature would.
  if (sig.identifiant != cle.identifiant) return "The signature was created with a different key than the one provided";
  bool prehache = sig.algorithme[0] == 'E' && sig.algorithme[1] == 'D';
  bool direct = sig.algorithme[0] == 'E' && sig.algorithme[1] == 'd';
  if (!prehache && !direct) return "This signature algorithm is not supported by this implementation";

  // The global signature covers the signature and the trusted comment.
  Octets global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.commentaire_confiance.begin(), sig.commentaire_confiance.end());
  if (crypto_sign_verify_detached(sig.signature_globale.data(), global.data(), global.size(), cle.cle.data()) != 0)
    return "The signature verification failed";

  int r;
  if (prehache) {
    // The digest must be the full 64 bytes, without a key; another length would give a different
    // BLAKE2b value and no signature would match.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> empreinte{};
    crypto_generichash(empreinte.data(), empreinte.size(), contenu.data(), contenu.size(), nullptr, 0);
    r = crypto_sign_verify_detached(sig.signature.data(), empreinte.data(), empreinte.size(), cle.cle.data());
  } else {
    r = crypto_sign_verify_detached(sig.signature.data(), contenu.data(), contenu.size(), cle.cle.data());
  }
  if (r != 0) return "The signature verification failed";
  return std::nullopt;
}

// Fields are separated by tabs and the first match wins: "file:x", a tab, then "version:2.1.1"
// gives "2.1.1". A "version:" in the middle of a field does not count.
std::optional<std::string> version_signee(const SignatureMinisign& sig) {
  std::string_view reste = sig.commentaire_confiance;
  for (;;) {
    auto tab = reste.find('\t');
    auto champ = reste.substr(0, tab);
    if (champ.substr(0, 8) == "version:") return std::string(champ.substr(8));
    // No tab left means the field just tested was the last; without this exit the loop would not
    // end.
    if (tab == std::string_view::npos) return std::nullopt;
    reste.remove_prefix(tab + 1);
  }
}

std::optional<std::string> erreur_version_signee(const SignatureMinisign& sig, std::string_view annoncee) {
  // Always required: a signature that names no version could be replayed for any announced one.
  auto signee = version_signee(sig);
  if (!signee)
    return "The signature does not name the version it was signed for: its trusted comment has no `version:` "
           "field, so the package cannot be bound to the announced version " +
           std::string(annoncee) + ".";
  auto a = lire_version(*signee);
  auto b = lire_version(annoncee);
  // Two readable versions are compared as versions, so differences in spelling that parsing
  // removes do not matter. If either cannot be read, the texts must be identical.
  bool meme = a && b ? a.valeur() == b.valeur() : *signee == annoncee;
  if (meme) return std::nullopt;
  return "The update was signed for version " + *signee + " but the update endpoint announced version " +
         std::string(annoncee) +
         ". The endpoint response may have been tampered with to force installing a different release.";
}

}  // namespace tilver::maj
