/*
 * Runs the start-up recovery, first on the install folder found from the running executable, then
 * on Documents.
 */
#include "nettoyage.hpp"

#include "fichiers.hpp"
#include "installation.hpp"
#include "maj.hpp"
#include "plateforme.hpp"

namespace tilver {

void nettoyer_apres_arret() {
  // Without an executable path the install steps are skipped, but Documents is still cleaned.
  if (const auto executable = plateforme::executable_courant(); !executable.empty()) {
    const auto installation = maj::installation_de(executable.parent_path());
    // This executable's own name comes first.
    std::vector<std::string> executables{executable.filename().string()};
    for (std::string& voisin : plateforme::executables_voisins()) executables.push_back(std::move(voisin));
    maj::reprendre_echange(installation, executables, plateforme::operations_fichiers());
    maj::nettoyer_restes(installation);
  }
  services::effacer_ecritures_interrompues(plateforme::dossier_documents());
}

}  // namespace tilver
