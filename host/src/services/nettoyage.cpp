#include "nettoyage.hpp"

#include "fichiers.hpp"
#include "installation.hpp"
#include "maj.hpp"
#include "plateforme.hpp"

namespace tilver {

void nettoyer_apres_arret() {
  if (const auto executable = plateforme::executable_courant(); !executable.empty())
    maj::nettoyer_restes(executable.parent_path());
  services::effacer_ecritures_interrompues(plateforme::dossier_documents());
}

}  // namespace tilver
