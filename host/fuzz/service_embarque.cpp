// Any address the webview asks on the host's scheme: the answer is always one of the
// table's files, whole, with its type, or a 500 with a text; a name that is in no
// file never reaches the disk or anything else.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "embarques.hpp"

namespace {

struct Table {
  std::vector<std::string> cles{"/a.js", "/index.html", "/sous/index.html", "/sous/page.html"};
  std::vector<std::string> contenus;
  std::vector<std::vector<unsigned char>> comprimes;
  std::vector<tilver::FichierEmbarque> fichiers;
  tilver::TableEmbarquee table{};

  Table() {
    for (const auto& cle : cles) {
      contenus.push_back("contenu de " + cle);
      std::vector<unsigned char> c(BrotliEncoderMaxCompressedSize(contenus.back().size()));
      std::size_t n = c.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, contenus.back().size(),
                            reinterpret_cast<const uint8_t*>(contenus.back().data()), &n, c.data());
      c.resize(n);
      comprimes.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < cles.size(); ++i)
      fichiers.push_back({cles[i].c_str(), comprimes[i], contenus[i].size()});
    table = {fichiers.data(), fichiers.size()};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  static const Table t;
  const std::string adresse(reinterpret_cast<const char*>(donnees), taille);
  const tilver::ReponsePage page = tilver::servir(t.table, adresse);
  if (page.statut != 200) std::abort();  // the start page answers any unknown name
  bool connu = false;
  for (std::size_t i = 0; i < t.cles.size(); ++i)
    connu = connu || (page.corps == t.contenus[i] && page.type == tilver::type_contenu(t.cles[i]));
  if (!connu) std::abort();
  tilver::servir(t.table, "tilver-app://localhost" + adresse);
  return 0;
}
