// What the host needs from Linux without a window: entropy, folders (GLib and the XDG folders),
// the opener, thread names, the process's arguments, and how an update swaps folders.
#include "plateforme.hpp"

#include "arguments.hpp"
#include "instance.hpp"
#include "maj/texte.hpp"
#include "remise.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern const char TILVER_PONT_JS[];
extern const char TILVER_PONT_ISOLE_JS[];

namespace tilver::plateforme {

std::string nom_systeme() { return "linux"; }

void nommer_fil(const char* nom) { pthread_setname_np(pthread_self(), nom); }

std::string script_pont() { return TILVER_PONT_JS; }
std::string script_pont_isole() { return TILVER_PONT_ISOLE_JS; }

Resultat<Rien> entropie(std::span<std::uint8_t> octets) {
  std::size_t rempli = 0;
  while (rempli < octets.size()) {
    const std::size_t part = std::min<std::size_t>(256, octets.size() - rempli);
    const ssize_t lu = getrandom(octets.data() + rempli, part, 0);
    if (lu < 0) {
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
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  return "/tmp";
}

std::filesystem::path executable_courant() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::vector<std::string> executables_voisins() { return {NOM_LANCEUR}; }

std::filesystem::path dossier_installation(const std::filesystem::path& executable) {
  // The executable's own folder, named like it (".../tilver/tilver", or the version folder that its
  // link names inside it): never a shared folder such as /usr/bin, which the swap would replace whole.
  const auto dossier = maj::installation_de(executable.parent_path());
  if (!executable.is_absolute() || executable.filename().empty() || dossier.filename() != executable.filename())
    return {};
  return dossier;
}

namespace {

int vider(const std::filesystem::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int r = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return r;
}

}  // namespace

maj::OperationsFichiers operations_fichiers() {
  return {
      [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
      },
      [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
      },
      // The whole file system the folder is on, in one call: every file, name and folder below it.
      [](const std::filesystem::path& dossier) {
        const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        const int r = ::syncfs(fd) == 0 ? 0 : errno;
        ::close(fd);
        return r;
      },
      vider,
  };
}

std::vector<std::string> arguments_du_processus() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  const std::string ligne{std::istreambuf_iterator<char>(f), {}};
  std::vector<std::string> args;
  for (std::size_t debut = 0; debut < ligne.size();) {
    const auto fin = ligne.find('\0', debut);
    args.push_back(ligne.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return args;
}

Resultat<std::vector<std::string>> liens_transmis() {
  const char* nom = std::getenv(VARIABLE_LIENS);
  if (nom == nullptr) return std::vector<std::string>{};
  char* fin = nullptr;
  const long fd = std::strtol(nom, &fin, 10);
  unsetenv(VARIABLE_LIENS);
  if (fin == nom || *fin != '\0' || fd < 3 || fd > 1024) return std::vector<std::string>{};
  // Only a file, which ends (a pipe or a device may never): read to its end, one byte past the bound
  // at most, each read asking no more than that, so the loop ends whatever the descriptor holds.
  std::string octets;
  std::string tampon(64 * 1024, '\0');
  int erreur = 0;
  struct stat st {};
  if (fstat(static_cast<int>(fd), &st) != 0) erreur = errno;
  else if (!S_ISREG(st.st_mode)) erreur = EINVAL;
  while (erreur == 0 && octets.size() <= LIENS_OCTETS_MAX) {
    const std::size_t part = std::min(tampon.size(), LIENS_OCTETS_MAX + 1 - octets.size());
    const ssize_t n = ::read(static_cast<int>(fd), tampon.data(), part);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) erreur = errno;
    else octets.append(tampon, 0, static_cast<std::size_t>(n));
  }
  ::close(static_cast<int>(fd));
  if (erreur != 0)
    return Erreur{std::string(TEXTE_ECHEC_DEMARRAGE) +
                  ": cannot read the addresses handed over: " + std::strerror(erreur)};
  // Every address ends with its zero byte: one without it was cut.
  if (octets.size() > LIENS_OCTETS_MAX || (!octets.empty() && octets.back() != '\0'))
    return Erreur{TEXTE_LIENS_TROP_LONGS};
  std::vector<std::string> liens;
  for (std::size_t debut = 0; debut < octets.size();) {
    const auto bout = octets.find('\0', debut);
    std::string lien = octets.substr(debut, bout - debut);
    if (est_lien_profond(lien) && maj::est_utf8(lien)) liens.push_back(std::move(lien));
    debut = bout + 1;
  }
  return liens;
}

std::string dossier_courant() {
  std::string dossier(4096, '\0');
  if (getcwd(dossier.data(), dossier.size()) == nullptr) return "";
  dossier.resize(std::strlen(dossier.c_str()));
  if (!maj::est_utf8(dossier)) return "";
  return dossier;
}

Resultat<Rien> ouvrir_adresse(const std::string& adresse) {
  GError* erreur = nullptr;
  if (!g_app_info_launch_default_for_uri(adresse.c_str(), nullptr, &erreur)) {
    std::string texte = erreur != nullptr ? erreur->message : "cannot open the address";
    g_clear_error(&erreur);
    return Erreur{texte};
  }
  return Rien{};
}

}  // namespace tilver::plateforme
