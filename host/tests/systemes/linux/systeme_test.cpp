// The Linux backend without a window: which folder an update replaces, the swap it makes, and
// the arguments a relaunch reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "plateforme.hpp"

namespace fs = std::filesystem;
using namespace tilver;

TEST(Systeme, DossierQueLaMiseAJourRemplace) {
  const std::pair<const char*, const char*> cas[] = {
      {"/home/p/.local/lib/tilver/tilver", "/home/p/.local/lib/tilver"},
      {"/opt/tilver/tilver", "/opt/tilver"},
      {"/usr/bin/tilver", ""},  // a shared folder is never replaced whole
      {"tilver/tilver", ""},    // not absolute
      {"/", ""},
      {"", ""},
  };
  for (const auto& [executable, dossier] : cas)
    EXPECT_EQ(plateforme::dossier_installation(executable), fs::path(dossier)) << executable;
  EXPECT_EQ(plateforme::nom_systeme(), "linux");
}

TEST(Systeme, EchangeAtomiqueEtVidage) {
  const fs::path d = fs::temp_directory_path() / ("tilver-systeme-" + std::to_string(::getpid()));
  fs::create_directories(d / "a");
  fs::create_directories(d / "b");
  std::ofstream(d / "a/qui") << "a";
  std::ofstream(d / "b/qui") << "b";
  const auto ops = plateforme::operations_fichiers();
  EXPECT_EQ(ops.vider_arborescence(d / "a"), 0);
  EXPECT_EQ(ops.echanger(d / "a", d / "b"), 0);
  EXPECT_EQ(ops.vider_dossier(d), 0);
  std::ifstream qui(d / "a/qui");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(qui), {}), "b");
  EXPECT_EQ(ops.echanger(d / "a", d / "absent"), ENOENT);
  EXPECT_EQ(ops.vider_arborescence(d / "absent"), ENOENT);
  fs::remove_all(d);
}

TEST(Systeme, ArgumentsDuProcessus) {
  const auto args = plateforme::arguments_du_processus();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(fs::path(args[0]).filename(), "systeme_test");
}
