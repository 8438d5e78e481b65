/*
 * One test, est_lien_profond, decides what counts as a link, and collecting, wiping and
 * relaunching all rely on it. The links must be copied out before effacer_liens_de_la_ligne runs,
 * since it zeroes their bytes in place.
 */
#include "arguments.hpp"

#include <cstring>

namespace tilver {

bool est_lien_profond(std::string_view adresse) {
  constexpr std::string_view schema = "tilver:";
  if (adresse.size() < schema.size()) return false;
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const char c = adresse[i];
    // Folds ASCII capitals only, whatever the locale, so "TILVER:x" matches too.
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != schema[i]) return false;
  }
  return true;
}

std::vector<std::string> liens_des_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> liens;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (est_lien_profond(arguments[i])) liens.push_back(arguments[i]);
  }
  return liens;
}

bool liens_trop_longs(const std::vector<std::string>& liens) {
  std::size_t total = 0;
  for (const std::string& l : liens) total += l.size() + 1;
  return total > LIENS_OCTETS_MAX;
}

int effacer_liens_de_la_ligne(int argc, char** argv) {
  int garde = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i) {
    if (est_lien_profond(argv[i])) {
      std::memset(argv[i], 0, std::strlen(argv[i]));
    } else {
      // Kept arguments slide down over wiped ones: {p, tilver:a, -v} becomes {p, -v, nullptr} and
      // 2 is returned.
      argv[garde++] = argv[i];
    }
  }
  for (int i = garde; i < argc; ++i) argv[i] = nullptr;
  return garde;
}

std::vector<std::string> arguments_de_relance(const std::vector<std::string>& arguments) {
  std::vector<std::string> gardes;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The program path stays even when empty; other empty arguments are dropped, since a wiped
    // link reads as one.
    if (i == 0 || (!arguments[i].empty() && !est_lien_profond(arguments[i]))) gardes.push_back(arguments[i]);
  }
  return gardes;
}

}  // namespace tilver
