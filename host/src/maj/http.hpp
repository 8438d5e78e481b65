#pragma once
// HTTPS requests of the update component (libcurl, system trust store, TLS 1.2 or later).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resultat.hpp"

namespace tilver::maj {

struct ReglagesHttp {
  std::string agent;                      // User-Agent
  std::optional<std::string> fichier_ac;  // extra trust anchors, only in test builds
  long delai_connexion_s = 30;
  long delai_blocage_s = 30;   // slower than `debit_min` for this long ends the transfer
  long debit_min = 512;        // bytes per second
  long delai_fixe_ms = 30000;  // the whole request, when its size plays no part
  // When set, the deadline grows with the announced size at this rate (bytes per second); a body
  // of unknown size counts as `taille_max`.
  std::uint64_t debit_plancher = 0;
  std::uint64_t taille_max = 1ull << 30;  // never more, and never more than announced
  int destination = -1;                   // a file the body goes to instead of memory
};

// The deadline of a request whose announced size is `annoncee` (0 when unknown).
long delai_total_ms(const ReglagesHttp& r, std::uint64_t annoncee);
struct ReponseHttp {
  long statut = 0;
  std::vector<std::uint8_t> corps;  // empty when the body went to `destination`
};

// A transport failure gives the client's text with the address; any status is an answer.
Resultat<ReponseHttp> obtenir(const std::string& url, const char* accept, const ReglagesHttp& reglages);

std::string phrase_statut(long statut);

}  // namespace tilver::maj
