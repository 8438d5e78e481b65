#pragma once
// The host's errors as values, under the update component's namespace.
#include "../resultat.hpp"

namespace tilver::maj {
using tilver::Erreur;
using tilver::Resultat;
using tilver::Rien;
}  // namespace tilver::maj
