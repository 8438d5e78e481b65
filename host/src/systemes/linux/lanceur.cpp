// The launcher the desktop entry names. Given a "tilver:" address (as xdg-open does where the
// desktop does not activate over the bus), it hands it to the running host over the session bus,
// or to the one the bus starts, which answers once its window exists, and ends: the shell
// that ran it, whose command line holds the address, ends with it. A host that does not answer,
// or does not take its bus name within the wait, is reported as a plain launch reports it.
// Without an address, or with no bus to take it, it becomes the host beside it, the addresses
// handed over outside any command line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "config.hpp"
#include "remise.hpp"

namespace {

using tilver::IssueBus;

// What the child that talks to the bus tells this process, in one byte.
constexpr char DEMARRAGE_EN_COURS = 'd';

constexpr IssueBus ISSUES[] = {IssueBus::remise, IssueBus::sans_reponse, IssueBus::refusee, IssueBus::personne};

char octet_de(IssueBus issue) { return static_cast<char>('0' + static_cast<int>(issue)); }

IssueBus issue_de(char octet) {
  for (const IssueBus issue : ISSUES)
    if (octet_de(issue) == octet) return issue;
  return IssueBus::personne;
}

[[noreturn]] void finir(const std::string& texte) {
  std::fprintf(stderr, "%s\n", texte.c_str());
  _exit(1);
}

// The addresses in a file of their own that the host reads at its start: never in its command line.
// Written whole, or the launch ends saying why: never a host started without them.
void remettre_hors_de_la_ligne(const std::vector<std::string>& liens) {
  if (liens.empty()) return;
  const int fd = memfd_create("tilver-liens", 0);
  std::string octets;
  for (const std::string& l : liens) octets += l + '\0';
  std::size_t ecrit = 0;
  while (fd >= 0 && ecrit < octets.size()) {
    const ssize_t n = write(fd, octets.data() + ecrit, octets.size() - ecrit);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ecrit += static_cast<std::size_t>(n);
  }
  if (fd >= 0 && ecrit == octets.size() && lseek(fd, 0, SEEK_SET) == 0) {
    setenv(tilver::VARIABLE_LIENS, std::to_string(fd).c_str(), 1);
    return;
  }
  finir(std::string(tilver::TEXTE_ECHEC_DEMARRAGE) + ": cannot hand the addresses over: " + std::strerror(errno));
}

[[noreturn]] void devenir_l_hote(const std::vector<std::string>& arguments) {
  std::error_code ec;
  const auto hote = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / tilver::NOM_COURT;
  std::vector<char*> argv{const_cast<char*>(arguments[0].c_str())};
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (!tilver::est_lien_profond(arguments[i])) argv.push_back(const_cast<char*>(arguments[i].c_str()));
  argv.push_back(nullptr);
  remettre_hors_de_la_ligne(tilver::liens_des_arguments(arguments));
  execv(hote.c_str(), argv.data());
  std::fprintf(stderr, "%s: %s: %s\n", tilver::TEXTE_ECHEC_DEMARRAGE, hote.c_str(), std::strerror(errno));
  _exit(127);
}

// One byte from the child within the delay, or nothing.
std::optional<char> lire_octet(int fd, std::chrono::milliseconds delai) {
  pollfd p{fd, POLLIN, 0};
  int pret;
  while ((pret = poll(&p, 1, static_cast<int>(delai.count()))) < 0 && errno == EINTR) {}
  char octet = 0;
  if (pret <= 0 || read(fd, &octet, 1) != 1) return std::nullopt;
  return octet;
}

// The bus is reached from a child forked before GLib starts any thread, so that this process can
// still become the host; it waits for the child's answer, however the host the bus starts fares.
IssueBus remettre(const std::vector<std::string>& liens) {
  int tube[2];
  if (pipe2(tube, O_CLOEXEC) != 0) return IssueBus::personne;
  const pid_t enfant = fork();
  if (enfant < 0) return IssueBus::personne;
  if (enfant == 0) {
    close(tube[0]);
    const auto dire = [&](char octet) { (void)!write(tube[1], &octet, 1); };
    const IssueBus issue = tilver::ouvrir_par_le_bus(tilver::IDENTIFIANT, liens, tilver::DELAI_REPONSE_INSTANCE,
                                                     [&] { dire(DEMARRAGE_EN_COURS); });
    dire(octet_de(issue));
    _exit(0);
  }
  close(tube[1]);
  // Every call of the child has its own delay; these bound a bus that hangs before them.
  const auto attente = 4 * tilver::DELAI_REPONSE_INSTANCE;
  auto octet = lire_octet(tube[0], attente);
  if (octet == DEMARRAGE_EN_COURS) octet = lire_octet(tube[0], tilver::DELAI_DEMARRAGE_INSTANCE + attente);
  close(tube[0]);
  if (!octet) kill(enfant, SIGKILL);
  waitpid(enfant, nullptr, 0);
  return octet ? issue_de(*octet) : IssueBus::sans_reponse;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  tilver::effacer_liens_de_la_ligne(argc, argv);
  if (const auto liens = tilver::liens_des_arguments(arguments); !liens.empty()) {
    if (tilver::liens_trop_longs(liens)) finir(tilver::TEXTE_LIENS_TROP_LONGS);
    switch (remettre(liens)) {
      case IssueBus::remise:
        return 0;
      case IssueBus::sans_reponse:
        finir(tilver::TEXTE_SANS_REPONSE);
      case IssueBus::refusee:
        finir(tilver::TEXTE_LIENS_TROP_LONGS);
      case IssueBus::personne:
        break;
    }
  }
  devenir_l_hote(arguments);
}
