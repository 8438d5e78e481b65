// The interface's files carried inside the executable, and how a request of the
// webview on the host's scheme is answered from them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "resultat.hpp"

namespace tilver {

struct FichierEmbarque {
  const char* cle;                          // "/index.html"
  std::span<const unsigned char> comprime;  // one raw Brotli stream
  std::size_t taille;                       // decompressed size
};

// Sorted by key (the build tool sorts them).
struct TableEmbarquee {
  const FichierEmbarque* fichiers;
  std::size_t nombre;

  const FichierEmbarque* trouver(std::string_view cle) const;
};

Resultat<std::string> decompresser(std::span<const unsigned char> comprime);

// Media type by the path's extension; an extension the table does not know gives "text/html".
std::string type_contenu(std::string_view chemin);

struct ReponsePage {
  int statut = 200;
  std::string type;
  std::string corps;
};

// The path part of an address on the scheme (query and fragment dropped, percent-decoded).
std::string chemin_demande(std::string_view adresse);

// Looks the path up (itself, with ".html", with "/index.html", then "index.html") and
// answers its bytes; a damaged entry answers 500 with its text.
ReponsePage servir(const TableEmbarquee& table, std::string_view adresse);

}  // namespace tilver
