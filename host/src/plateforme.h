// What the host needs from the operating system, behind one small interface.
// Only the Linux implementation exists (plateforme_linux.cpp); another system
// would provide its own file with the same functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "resultat.h"

namespace tilver::plateforme {

// Name given to the page's bridge script ("linux" here).
std::string nom_systeme();

// Fills the buffer from the system's entropy source.
Resultat<Rien> entropie(std::span<std::uint8_t> octets);

// Per-user folder for the page's data (IndexedDB, storage), never the install folder.
std::string dossier_donnees(const std::string& identifiant);
std::string dossier_cache(const std::string& identifiant);

// The person's Documents folder (XDG, else $HOME/Documents).
std::string dossier_documents();

// Folder of the single-instance socket: $XDG_RUNTIME_DIR when set, else "/tmp".
std::string dossier_socket();

// Current working directory as text ("" when it cannot be read).
std::string dossier_courant();

// Opens an address with the system's default handler (no shell involved).
Resultat<Rien> ouvrir_adresse(const std::string& adresse);

}  // namespace tilver::plateforme
