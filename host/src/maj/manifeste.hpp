#pragma once
// The update manifest the endpoint answers, and the choice of this machine's package.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resultat.hpp"
#include "version.hpp"

namespace tilver::maj {

struct Paquet {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct Manifeste {
  VersionSemantique version;
  std::optional<std::string> notes;
  std::optional<std::string> date_publication;
  std::optional<std::map<std::string, Paquet>> plateformes;
  Paquet plat;  // the flat url and signature, used when there is no platforms object
};

// What a successful check yields when something newer is published.
struct MiseAJourDispo {
  std::string version;  // normalised, without a leading "v"
  std::string notes;
  std::optional<std::string> date_publication;
  std::string url;
  std::string signature;
};

Resultat<Manifeste> lire_manifeste(std::string_view json);

// Keys tried in order, for example "linux-x86_64-app" then "linux-x86_64".
Resultat<Paquet> choisir_paquet(const Manifeste& m, const std::vector<std::string>& cles);

}  // namespace tilver::maj
