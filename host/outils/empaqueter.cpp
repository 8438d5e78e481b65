// Build-time tool: compresses files with Brotli into a C++ source holding the
// embedded file table, sorted by key for an exact-match lookup.
// Usage: empaqueter SORTIE.cpp NOM_TABLE CLE=CHEMIN...
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Entree {
  std::string cle;
  std::string chemin;
};

bool lire(const std::string& chemin, std::string& octets) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return false;
  octets.assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

std::string compresser(const std::string& brut) {
  std::string sortie(BrotliEncoderMaxCompressedSize(brut.size()) + 16, '\0');
  size_t taille = sortie.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, brut.size(),
                             reinterpret_cast<const uint8_t*>(brut.data()), &taille,
                             reinterpret_cast<uint8_t*>(sortie.data())))
    return {};
  sortie.resize(taille);
  return sortie;
}

std::string litteral(const std::string& texte) {
  std::string s = "\"";
  for (unsigned char c : texte) {
    if (c == '"' || c == '\\') s += '\\';
    if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", c);
      s += b;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: empaqueter SORTIE.cpp NOM_TABLE CLE=CHEMIN...\n");
    return 2;
  }
  std::vector<Entree> entrees;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto egal = arg.find('=');
    if (egal == std::string::npos) return 2;
    entrees.push_back({arg.substr(0, egal), arg.substr(egal + 1)});
  }
  std::sort(entrees.begin(), entrees.end(), [](const Entree& a, const Entree& b) { return a.cle < b.cle; });
  entrees.erase(
      std::unique(entrees.begin(), entrees.end(), [](const Entree& a, const Entree& b) { return a.cle == b.cle; }),
      entrees.end());

  std::string code = "// Generated when the host is built: do not edit.\n#include \"embarques.hpp\"\n\nnamespace {\n";
  std::string table;
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    std::string brut;
    if (!lire(entrees[i].chemin, brut)) {
      std::fprintf(stderr, "empaqueter: cannot read %s\n", entrees[i].chemin.c_str());
      return 1;
    }
    const std::string comprime = compresser(brut);
    if (comprime.empty()) {
      std::fprintf(stderr, "empaqueter: cannot compress %s\n", entrees[i].chemin.c_str());
      return 1;
    }
    code += "const unsigned char f" + std::to_string(i) + "[] = {";
    for (std::size_t j = 0; j < comprime.size(); ++j) {
      if (j % 24 == 0) code += "\n";
      code += std::to_string(static_cast<unsigned char>(comprime[j])) + ",";
    }
    code += "\n};\n";
    table += "    {" + litteral(entrees[i].cle) + ", {f" + std::to_string(i) + ", sizeof f" + std::to_string(i) +
             "}, " + std::to_string(brut.size()) + "},\n";
  }
  const std::string nom = argv[2];
  code += "const tilver::FichierEmbarque fichiers[] = {\n" + table + "    {\"\", {}, 0},\n};\n}  // namespace\n\n";
  code += "extern const tilver::TableEmbarquee " + nom + ";\n";
  code += "const tilver::TableEmbarquee " + nom + "{fichiers, " + std::to_string(entrees.size()) + "};\n";

  std::ofstream sortie(argv[1], std::ios::binary | std::ios::trunc);
  sortie << code;
  return sortie ? 0 : 1;
}
