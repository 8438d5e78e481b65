/*
 * Gives the update tests scratch folders, process launching, file access, base64 and signing
 * through the minisign command. Signing ties most of these together: it writes the contents into a
 * scratch folder, runs the tool on them and reads the signature back before the folder is removed.
 */
#include "outils_essai.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tilver::essai {
namespace fs = std::filesystem;

DossierTemporaire::DossierTemporaire() {
  std::string modele = (fs::temp_directory_path() / "tilver-essai-XXXXXX").string();
  // `mkdtemp` replaces the six X in the string's own buffer, so `modele` holds the real path
  // afterwards.
  if (mkdtemp(modele.data()) == nullptr) throw std::runtime_error("mkdtemp");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  // Errors go to `ec`, since an exception leaving a destructor would end the program.
  std::error_code ec;
  // Tests may leave read-only folders behind; give the permission back before removing.
  for (auto it = fs::recursive_directory_iterator(chemin_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::permissions(chemin_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(chemin_, ec);
}

int executer(const std::vector<std::string>& argv) {
  // The spawn call wants a null-terminated array of writable `char*`. The copy owns that memory
  // and must not change while `args` points into it.
  std::vector<std::string> copie = argv;
  std::vector<char*> args;
  for (auto& a : copie) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int statut = 0;
  if (waitpid(pid, &statut, 0) < 0) return -1;
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

std::string sortie_de(const std::vector<std::string>& argv) {
  std::vector<std::string> copie = argv;
  std::vector<char*> args;
  for (auto& a : copie) args.push_back(a.data());
  args.push_back(nullptr);
  int tube[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the duplicate on descriptor 1
  // stays open across the exec.
  if (pipe2(tube, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
  pid_t pid = -1;
  // PATH is not searched here, unlike in `executer`: the first argument must be a path.
  const int lance = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // If the parent kept this end open, `read` would never see the end of the output.
  close(tube[1]);
  std::string sortie;
  char tampon[512];
  for (ssize_t n; lance == 0 && (n = read(tube[0], tampon, sizeof tampon)) > 0;)
    sortie.append(tampon, static_cast<std::size_t>(n));
  close(tube[0]);
  // Waiting comes after the pipe is drained, because a child blocked on a full pipe would never
  // end.
  if (lance == 0) waitpid(pid, nullptr, 0);
  return sortie;
}

std::string lire_fichier(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  s << f.rdbuf();
  return s.str();
}

void ecrire_fichier(const fs::path& p, const std::string& contenu) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << contenu;
}

std::string base64(const std::string& octets) {
  // The macro counts the terminating NUL: 3 bytes give 5, and the resize below leaves the 4
  // characters of text.
  std::string s(sodium_base64_ENCODED_LEN(octets.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(s.data(), s.size(), reinterpret_cast<const unsigned char*>(octets.data()), octets.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  s.resize(s.size() - 1);
  return s;
}

std::string signer(const std::string& contenu, const fs::path& cle_secrete, const std::string& commentaire,
                   bool ancien_format) {
  DossierTemporaire d;
  auto fichier = d.chemin() / "paquet.tar.gz";
  ecrire_fichier(fichier, contenu);
  std::vector<std::string> argv{"minisign",       "-S", "-s",       cle_secrete.string(), "-m",
                                fichier.string(), "-t", commentaire};
  if (ancien_format) argv.push_back("-l");
  if (executer(argv) != 0) throw std::runtime_error("minisign failed");
  return lire_fichier(fichier.string() + ".minisig");
}

fs::path donnees_essai() { return fs::path(TILVER_DONNEES_ESSAI); }

}  // namespace tilver::essai
