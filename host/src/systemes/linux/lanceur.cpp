// The launcher the desktop entry names. Given a "tilver:" address (as xdg-open does where
// the desktop does not activate over the bus), it hands it to the running host over the
// session bus and ends at once, so the shell that ran it, whose command line holds the
// address, ends with it: the host's own start, loading WebKit, takes far longer. Without
// an address, or with no bus to take it, it becomes the host beside it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "config.hpp"
#include "remise.hpp"

namespace {

using tilver::IssueBus;

// What the child that talks to the bus tells this process, in one byte.
constexpr char DEMARRAGE_EN_COURS = 'd';

constexpr IssueBus ISSUES[] = {IssueBus::remise, IssueBus::sans_reponse, IssueBus::personne};

char octet_de(IssueBus issue) { return static_cast<char>('0' + static_cast<int>(issue)); }

IssueBus issue_de(char octet) {
  for (const IssueBus issue : ISSUES)
    if (octet_de(issue) == octet) return issue;
  return IssueBus::personne;
}

[[noreturn]] void devenir_l_hote(const std::vector<std::string>& arguments) {
  std::error_code ec;
  const auto hote = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / tilver::NOM_COURT;
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(hote.c_str(), argv.data());
  std::fprintf(stderr, "%s: %s: %s\n", tilver::TEXTE_ECHEC_DEMARRAGE, hote.c_str(), std::strerror(errno));
  _exit(127);
}

// The bus is reached from a child forked before GLib starts any thread: when the bus has
// to start the host, the child keeps the call open while this process ends.
IssueBus remettre(const std::vector<std::string>& arguments, const std::vector<std::string>& liens) {
  int tube[2];
  if (pipe2(tube, O_CLOEXEC) != 0) return IssueBus::personne;
  const pid_t enfant = fork();
  if (enfant < 0) return IssueBus::personne;
  if (enfant == 0) {
    close(tube[0]);
    const auto dire = [&](char octet) { (void)!write(tube[1], &octet, 1); };
    bool parti = false;
    const IssueBus issue = tilver::ouvrir_par_le_bus(tilver::IDENTIFIANT, liens, tilver::DELAI_REPONSE_INSTANCE, [&] {
      dire(DEMARRAGE_EN_COURS);
      parti = true;
    });
    if (!parti) dire(octet_de(issue));
    close(tube[1]);
    // The bus could not start it: the host's own socket route still can.
    if (parti && issue == IssueBus::personne) devenir_l_hote(arguments);
    _exit(0);
  }
  close(tube[1]);
  char octet = octet_de(IssueBus::personne);
  // Every call of the child has its own delay; this bounds a bus that hangs before them.
  pollfd p{tube[0], POLLIN, 0};
  const int delai = static_cast<int>(4 * tilver::DELAI_REPONSE_INSTANCE.count());
  int pret;
  while ((pret = poll(&p, 1, delai)) < 0 && errno == EINTR) {}
  if (pret == 0) {
    octet = octet_de(IssueBus::sans_reponse);
    kill(enfant, SIGKILL);
  } else if (read(tube[0], &octet, 1) != 1) {
    octet = octet_de(IssueBus::personne);
  }
  close(tube[0]);
  if (octet == DEMARRAGE_EN_COURS) return IssueBus::remise;
  waitpid(enfant, nullptr, 0);
  return issue_de(octet);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  tilver::effacer_liens_de_la_ligne(argc, argv);
  if (const auto liens = tilver::liens_des_arguments(arguments); !liens.empty()) {
    switch (remettre(arguments, liens)) {
      case IssueBus::remise:
        return 0;
      case IssueBus::sans_reponse:
        std::fprintf(stderr, "%s\n", tilver::TEXTE_SANS_REPONSE);
        return 1;
      case IssueBus::personne:
        break;
    }
  }
  devenir_l_hote(arguments);
}
