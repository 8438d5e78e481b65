/*
 * Serves embedded files by address: the address is reduced to a path, candidate keys are looked up
 * in a sorted table, and the match is decompressed for that request. Failures come back as a 500
 * with a text.
 */
#include "embarques.hpp"

#include <brotli/decode.h>

#include "maj/texte.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace tilver {

// The binary search requires the entries to be sorted by cle in byte order. A missing key lands on
// its next neighbour, hence the equality test.
const FichierEmbarque* TableEmbarquee::trouver(std::string_view cle) const {
  const FichierEmbarque* fin = fichiers + nombre;
  const FichierEmbarque* f =
      std::lower_bound(fichiers, fin, cle, [](const FichierEmbarque& e, std::string_view c) { return e.cle < c; });
  return (f != fin && f->cle == cle) ? f : nullptr;
}

Resultat<std::string> decompresser(std::span<const unsigned char> comprime) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> etat(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!etat) return Erreur{"out of memory"};
  std::string sortie;
  std::array<std::uint8_t, 4096> tampon{};
  const std::uint8_t* entree = comprime.data();
  std::size_t reste = comprime.size();
  for (;;) {
    std::uint8_t* ecrit = tampon.data();
    std::size_t libre = tampon.size();
    const auto r = BrotliDecoderDecompressStream(etat.get(), &reste, &entree, &libre, &ecrit, nullptr);
    // libre is now the room left over: 96 free of 4096 means 4000 bytes to append. Only a request
    // for more output loops, with the buffer reused from its start.
    sortie.append(reinterpret_cast<const char*>(tampon.data()), tampon.size() - libre);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (reste != 0) return Erreur{"Trailing data after the compressed stream"};
      return sortie;
    }
    // All the input was offered from the first call, so wanting more means the stream is cut
    // short.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Erreur{"Unexpected EOF"};
    if (r == BROTLI_DECODER_RESULT_ERROR)
      return Erreur{BrotliDecoderErrorString(BrotliDecoderGetErrorCode(etat.get()))};
  }
}

std::string type_contenu(std::string_view chemin) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr std::array<Type, 17> TYPES{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"txt", "text/plain"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff2", "application/font-woff"},
      {"woff", "application/font-woff"},
      {"wasm", "application/wasm"},
  }};
  const auto barre = chemin.rfind('/');
  const std::string_view nom = barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
  // Only the last segment is searched, so the dot in "/a.b/page" is not taken for an extension and
  // the type is text/html.
  const auto point = nom.rfind('.');
  if (point == std::string_view::npos) return "text/html";
  std::string extension(nom.substr(point + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Type& t : TYPES)
    if (t.extension == extension) return std::string(t.type);
  return "text/html";
}

std::string chemin_demande(std::string_view adresse) {
  // Cut first, so that a "://" inside a query is not mistaken for the scheme's.
  adresse = adresse.substr(0, adresse.find_first_of("?#"));
  if (const auto sep = adresse.find("://"); sep != std::string_view::npos) {
    adresse = adresse.substr(sep + 3);
    const auto barre = adresse.find('/');
    adresse = barre == std::string_view::npos ? std::string_view{} : adresse.substr(barre);
  }
  if (!adresse.empty() && adresse.back() == '/') adresse.remove_suffix(1);
  // Decoded last, so an encoded "?" or "/" in a name is not treated as a separator above.
  return maj::decoder_pourcent(adresse);
}

ReponsePage servir(const TableEmbarquee& table, std::string_view adresse) {
  std::string chemin = chemin_demande(adresse);
  if (chemin.empty()) chemin = "/index.html";
  if (chemin[0] != '/') chemin.insert(0, "/");
  const FichierEmbarque* f = nullptr;
  // The order matters: "/sous" tries itself, "/sous.html", "/sous/index.html", then the start
  // page. An unknown name therefore gets the start page with status 200 if the table has one.
  for (const std::string& essai : {chemin, chemin + ".html", chemin + "/index.html", std::string("/index.html")}) {
    if ((f = table.trouver(essai)) != nullptr) break;
  }
  if (f == nullptr) return {500, "text/plain", "No such file: " + chemin};
  auto octets = decompresser(f->comprime);
  if (!octets) return {500, "text/plain", octets.erreur()};
  // The type follows the key found, not the path asked: "/x.png" falling back to the start page is
  // sent as text/html.
  return {200, type_contenu(f->cle), std::move(octets.valeur())};
}

}  // namespace tilver
