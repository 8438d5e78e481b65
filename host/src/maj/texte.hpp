#pragma once
// Small text helpers shared by the update component and the page services.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tilver::maj {

// Every piece between separators, empty ones included.
inline std::vector<std::string_view> couper(std::string_view s, char sep) {
  std::vector<std::string_view> morceaux;
  for (std::size_t debut = 0;;) {
    auto pos = s.find(sep, debut);
    morceaux.push_back(s.substr(debut, pos == std::string_view::npos ? std::string_view::npos : pos - debut));
    if (pos == std::string_view::npos) return morceaux;
    debut = pos + 1;
  }
}

// The steps of a path, without empty and "." steps.
inline std::vector<std::string_view> etapes_chemin(std::string_view chemin) {
  std::vector<std::string_view> es;
  for (auto e : couper(chemin, '/'))
    if (!e.empty() && e != ".") es.push_back(e);
  return es;
}

// "Permission denied (os error 13)"
inline std::string texte_systeme(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace tilver::maj
