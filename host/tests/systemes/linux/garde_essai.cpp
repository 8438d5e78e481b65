// A launch as the host makes it, with the real guard and no window: `garde_essai <usual folder>
// <own folder>... <link>`. It writes its outcome on a line; the running instance then writes each link
// it is handed ("lien <link>"), and reads its orders on its input: "demarree" (its window is up),
// "echec" (its start fails, as the host's does), or the end of its input (it closes).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "arguments.hpp"
#include "garde.hpp"

using namespace tilver;

namespace {

const char* nom(IssueGarde issue) {
  switch (issue) {
    case IssueGarde::principale:
      return "principale";
    case IssueGarde::transmise:
      return "transmise";
    case IssueGarde::sans_reponse:
      return "sans_reponse";
    case IssueGarde::interrompue:
      return "interrompue";
    case IssueGarde::refusee:
      return "refusee";
    case IssueGarde::sans_garde:
      return "sans_garde";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string lien = argv[argc - 1];
  GardeInstance garde = GardeInstance::prendre({argv[1], {argv + 2, argv + argc - 1}}, "com.tilver.application",
                                               ecrire_message_instance("/", {argv[0], lien}), [](MessageInstance m) {
                                                 for (const std::string& l : liens_des_arguments(m.arguments))
                                                   std::printf("lien %s\n", l.c_str());
                                                 std::fflush(stdout);
                                               });
  std::printf("%s\n", nom(garde.issue()));
  std::fflush(stdout);
  if (garde.issue() != IssueGarde::principale) return garde.issue() == IssueGarde::transmise ? 0 : 1;
  for (std::string ordre; std::getline(std::cin, ordre);) {
    if (ordre == "demarree") garde.demarree();
    if (ordre == "echec") {
      // As a start that fails: the socket goes, the process leaves at once.
      garde.retirer();
      _exit(3);
    }
  }
  return 0;
}
