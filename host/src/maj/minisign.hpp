#pragma once
// Minisign public keys and signatures (Ed25519; "ED" signs the BLAKE2b-512 digest, "Ed" the bytes).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resultat.hpp"

namespace tilver::maj {

using Octets = std::vector<std::uint8_t>;

struct ClePublique {
  std::array<std::uint8_t, 8> identifiant{};
  std::array<std::uint8_t, 32> cle{};
};

struct SignatureMinisign {
  std::array<std::uint8_t, 2> algorithme{};
  std::array<std::uint8_t, 8> identifiant{};
  std::array<std::uint8_t, 64> signature{};
  std::string commentaire_confiance;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> signature_globale{};
};

Resultat<Octets> decoder_base64(std::string_view texte);

// The build setting: base64 of the two-line public-key file.
Resultat<ClePublique> lire_cle_publique(std::string_view base64_du_fichier);
// The text of a public-key file (comment line, then the key line).
Resultat<ClePublique> lire_fichier_cle_publique(std::string_view texte);

// The text of a signature file.
Resultat<SignatureMinisign> lire_signature(std::string_view texte);
// The manifest's `signature`: base64 of the whole signature file.
Resultat<SignatureMinisign> lire_signature_manifeste(std::string_view base64_du_fichier);

// No value when the signature holds over the bytes; else the failure text.
std::optional<std::string> erreur_verification(const ClePublique& cle, const SignatureMinisign& sig,
                                               std::span<const std::uint8_t> contenu);

// The "version:" field of the trusted comment, when there is one.
std::optional<std::string> version_signee(const SignatureMinisign& sig);

// No value when the signed version and the announced one name the same version; a signature that
// names no version is refused.
std::optional<std::string> erreur_version_signee(const SignatureMinisign& sig, std::string_view annoncee);

}  // namespace tilver::maj
