#pragma once
// Small helpers of the update tests: scratch folders, running a tool, files, base64.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tilver::essai {

class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

// Runs the program without a shell; its exit status (or -1).
int executer(const std::vector<std::string>& argv);

// Runs the program without a shell; what it wrote on its standard output, once it has ended.
std::string sortie_de(const std::vector<std::string>& argv);

std::string lire_fichier(const std::filesystem::path& p);
void ecrire_fichier(const std::filesystem::path& p, const std::string& contenu);
std::string base64(const std::string& octets);

// Signs the bytes with Debian's minisign tool; the signature file's text.
std::string signer(const std::string& contenu, const std::filesystem::path& cle_secrete,
                   const std::string& commentaire_confiance, bool ancien_format = false);

std::filesystem::path donnees_essai();  // host/tests/maj/donnees

}  // namespace tilver::essai
