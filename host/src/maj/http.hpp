#pragma once
// HTTPS requests of the update component (libcurl, system trust store, TLS 1.2 or later).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resultat.hpp"

namespace tilver::maj {

struct ReglagesHttp {
  std::string agent;                        // User-Agent
  std::optional<std::string> fichier_ac;    // extra trust anchors, only in test builds
  long delai_connexion_s = 30;
  long delai_blocage_s = 60;                // no byte for this long ends the transfer
  std::uint64_t taille_max = 1ull << 30;
};

struct ReponseHttp {
  long statut = 0;
  std::vector<std::uint8_t> corps;
};

// A transport failure gives the client's text with the address; any status is an answer.
Resultat<ReponseHttp> obtenir(const std::string& url, const char* accept, const ReglagesHttp& reglages);

std::string phrase_statut(long statut);

}  // namespace tilver::maj
