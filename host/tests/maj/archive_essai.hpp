#pragma once
// Builds gzip tar archives in memory for the tests, entries exactly as given (bad ones included).
#include <cstdint>
#include <string>
#include <vector>

namespace tilver::essai {

struct EntreeArchive {
  enum class Type { fichier, dossier, lien, lien_dur, fifo, caractere } type = Type::fichier;
  std::string chemin;
  std::string contenu;  // bytes of a file, or the target of a link
  unsigned mode = 0644;
};

std::vector<std::uint8_t> archive_tgz(const std::vector<EntreeArchive>& entrees);

}  // namespace tilver::essai
