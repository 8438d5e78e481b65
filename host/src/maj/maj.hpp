#pragma once
// The two update commands: `maj_verifier` looks for a newer signed version, `maj_installer` installs it.
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http.hpp"
#include "installation.hpp"
#include "manifeste.hpp"
#include "resultat.hpp"

namespace tilver::maj {

struct ReglagesMaj {
  std::vector<std::string> adresses;  // update endpoints
  std::string cle_publique;           // base64 of the minisign public-key file
  std::string version_courante;       // "2.1.1"
  std::filesystem::path executable;   // the running executable, recorded at start-up
  // The folder an update replaces, as the system's rule names it from the executable (empty: none).
  std::filesystem::path installation;
  // The install folder's other executables (the launcher beside the host): a package brings them too.
  std::vector<std::string> executables_voisins;
  std::string systeme;       // the system's word in the manifest's platform keys ("linux")
  std::string architecture;  // defaults to this build's
  std::string installateur = "app";
  ReglagesHttp http;  // the manifest's request; the package's adds the rate below
  // The package's deadline: its announced size at this rate, plus the manifest's fixed deadline.
  std::uint64_t debit_plancher_paquet = 16 * 1024;
  std::function<Resultat<ReponseHttp>(const std::string&, const char*, const ReglagesHttp&)> client = obtenir;
  OperationsFichiers operations;  // the system's (plateforme.hpp)
};

std::string architecture_de_construction();
std::vector<std::string> cles_plateforme(const ReglagesMaj& r);
std::string remplacer_gabarits(std::string adresse, const ReglagesMaj& r);

// Nothing when no newer version is published.
Resultat<std::optional<MiseAJourDispo>> verifier(const ReglagesMaj& r);

// The package checked against the key and the announced version.
Resultat<Rien> verifier_paquet(const ReglagesMaj& r, const MiseAJourDispo& m, std::span<const std::uint8_t> paquet);

// `maj_verifier`: null, or [version, notes].
Resultat<nlohmann::json> commande_verifier(const ReglagesMaj& r);

// What `maj_installer` comes to, short of the relaunch.
struct Installation {
  enum Etat { rien_de_nouveau, autre_version, faite } etat;
  MiseAJourDispo trouvee{};  // autre_version: what the person is shown before anything is installed
  bool operator==(Etat e) const { return etat == e; }
};

// `maj_installer` up to the relaunch: checks again, downloads, verifies, installs. Given the
// version the person was shown, it installs that one only: another one found meanwhile is
// answered, to be shown first.
Resultat<Installation> commande_installer(const ReglagesMaj& r,
                                          const std::optional<std::string>& version_montree = std::nullopt);

// A second call while one runs receives the running one's result (or what it threw); a run
// that throws leaves the next call free to run anew.
class InstallationUnique {
 public:
  Resultat<Installation> lancer(const std::function<Resultat<Installation>()>& travail);
  int en_attente() const { return attentes_.load(); }  // calls waiting for the running one

 private:
  std::atomic<int> attentes_{0};
  std::mutex verrou_;
  std::optional<std::shared_future<Resultat<Installation>>> en_cours_;
};

// What a relaunch after an install starts: the executable at its place in the install folder, which
// the new version now fills (the running one may sit in a version folder that the swap removed).
std::filesystem::path chemin_de_relance(const ReglagesMaj& r);

// Starts the executable with these arguments (argv[0] included); 0 or the errno.
int relancer(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace tilver::maj
