#pragma once
// Small text helpers shared by the update component and the page services.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../resultat.hpp"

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
inline std::string texte_systeme(int err) { return erreur_systeme(err).texte; }

// A full disk, wherever the update writes (the download, the extraction), said to the person.
inline constexpr const char* TEXTE_DISQUE_PLEIN =
    "Plus de place sur le disque : libérez de l'espace, puis recommencez.";

inline Erreur texte_disque(Erreur e) {
  if (e.code && (*e.code == ENOSPC || *e.code == EDQUOT)) return Erreur{TEXTE_DISQUE_PLEIN, e.code};
  return e;
}

// The one UTF-8 check: zero bytes are valid, overlong forms, surrogates and values past U+10FFFF are not.
inline bool est_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// The one percent-decoder: every "%" followed by two hex digits becomes that byte; anything else stays.
inline std::string decoder_pourcent(std::string_view texte) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string sortie;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] == '%' && i + 2 < texte.size() && hex(texte[i + 1]) >= 0 && hex(texte[i + 2]) >= 0) {
      sortie += static_cast<char>(hex(texte[i + 1]) * 16 + hex(texte[i + 2]));
      i += 2;
    } else {
      sortie += texte[i];
    }
  }
  return sortie;
}

}  // namespace tilver::maj
