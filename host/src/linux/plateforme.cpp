// Entropy, folders and the opener on Linux (GLib and the XDG folders).
#include "plateforme.hpp"

#include "maj/texte.hpp"
#include "remise.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern const char TILVER_PONT_JS[];
extern const char TILVER_PONT_ISOLE_JS[];

namespace tilver::plateforme {

std::string nom_systeme() { return "linux"; }

std::string script_pont() { return TILVER_PONT_JS; }
std::string script_pont_isole() { return TILVER_PONT_ISOLE_JS; }

// Fills the whole span or returns the system's error text. Linux does not cut requests of up to
// 256 bytes short on a signal once its pool is ready, hence the pieces: 600 bytes are read as 256,
// 256 and 88.
Resultat<Rien> entropie(std::span<std::uint8_t> octets) {
  std::size_t rempli = 0;
  while (rempli < octets.size()) {
    const std::size_t part = std::min<std::size_t>(256, octets.size() - rempli);
    const ssize_t lu = getrandom(octets.data() + rempli, part, 0);
    if (lu < 0) {
      // Interrupted before any byte arrived: rempli is unchanged, so the same piece is asked for
      // again.
      if (errno == EINTR) continue;
      return Erreur{std::strerror(errno)};
    }
    rempli += static_cast<std::size_t>(lu);
  }
  return Rien{};
}

std::string dossier_donnees(const std::string& identifiant) {
  return std::string(g_get_user_data_dir()) + "/" + identifiant;
}

std::string dossier_cache(const std::string& identifiant) {
  return std::string(g_get_user_cache_dir()) + "/" + identifiant;
}

std::string dossier_documents() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (xdg != nullptr && *xdg != '\0') return xdg;
  return std::string(g_get_home_dir()) + "/Documents";
}

std::string dossier_socket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is ignored, as the XDG rules require an absolute path.
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  return "/tmp";
}

// Gives an empty path on failure. Once the running binary has been deleted or replaced, the kernel
// adds " (deleted)" to this link's target, so a caller that needs the install path must read it
// earlier.
std::filesystem::path executable_courant() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::vector<std::string> executables_voisins() { return {NOM_LANCEUR}; }

std::string dossier_courant() {
  std::string dossier(4096, '\0');
  // Fails when the path and its final zero exceed 4096 bytes. An empty string stands for every
  // failure, including a path that is not UTF-8.
  if (getcwd(dossier.data(), dossier.size()) == nullptr) return "";
  dossier.resize(std::strlen(dossier.c_str()));
  if (!maj::est_utf8(dossier)) return "";
  return dossier;
}

Resultat<Rien> ouvrir_adresse(const std::string& adresse) {
  GError* erreur = nullptr;
  if (!g_app_info_launch_default_for_uri(adresse.c_str(), nullptr, &erreur)) {
    // Copied before the error is cleared, which frees its message.
    std::string texte = erreur != nullptr ? erreur->message : "cannot open the address";
    g_clear_error(&erreur);
    return Erreur{texte};
  }
  return Rien{};
}

}  // namespace tilver::plateforme
