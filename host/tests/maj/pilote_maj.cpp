// Test build of the update commands: the test key is built in, the endpoint and the test authority
// are given on the command line. Usage: tilver --verifier|--installer ENDPOINT CA_FILE [SHOWN_VERSION]
// TILVER_ESSAI_SANS_ECHANGE=1: the file system's exchange of two folders fails as where it has none.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "maj.hpp"
#include "plateforme.hpp"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  using namespace tilver::maj;
  ReglagesMaj r;
  r.adresses = {argv[2]};
  r.cle_publique = TILVER_ESSAI_CLE_PUBLIQUE;
  r.version_courante = "2.1.1";
  std::error_code ec;
  r.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  r.installation = tilver::plateforme::dossier_installation(r.executable);
  r.systeme = tilver::plateforme::nom_systeme();
  r.operations = tilver::plateforme::operations_fichiers();
  // A fault point of this build: a file system that cannot exchange two folders.
  if (const char* sans = std::getenv("TILVER_ESSAI_SANS_ECHANGE"); sans != nullptr && std::string(sans) == "1")
    r.operations.echanger = [](const std::filesystem::path&, const std::filesystem::path&) { return EINVAL; };
  r.http.agent = "tilver-maj/2.1.1";
  r.http.fichier_ac = argv[3];
  r.http.delai_connexion_s = 5;
  r.http.delai_blocage_s = 10;
  // Short deadlines, a small cap: the misbehaving servers end within a test's time and disk.
  r.http.delai_fixe_ms = 3000;
  r.http.taille_max = 32u << 20;
  const std::string mode = argv[1];
  if (mode == "--verifier") {
    auto v = commande_verifier(r);
    std::printf("%s\n", v ? v.valeur().dump().c_str() : ("erreur: " + v.erreur()).c_str());
    return v ? 0 : 1;
  }
  static InstallationUnique unique;
  const auto montree = argc > 4 ? std::optional<std::string>(argv[4]) : std::nullopt;
  auto v = unique.lancer([&] { return commande_installer(r, montree); });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "memoire: %ld\n", usage.ru_maxrss);  // kibibytes at the peak
  if (!v) {
    std::printf("erreur: %s\n", v.erreur().c_str());
    return 1;
  }
  if (v.valeur() == Installation::rien_de_nouveau) {
    std::printf("null\n");
    return 0;
  }
  if (v.valeur() == Installation::autre_version) {
    std::printf("%s\n", nlohmann::json::array({v.valeur().trouvee.version, v.valeur().trouvee.notes}).dump().c_str());
    return 0;
  }
  std::vector<std::string> args(argv, argv + argc);
  args[0] = chemin_de_relance(r).string();
  return relancer(chemin_de_relance(r), args) == 0 ? 0 : 1;
}
