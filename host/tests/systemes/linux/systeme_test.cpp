// The Linux backend without a window: which folder an update replaces, the swap it makes, the
// arguments a relaunch reads back and the addresses a launcher hands over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "arguments.hpp"
#include "plateforme.hpp"
#include "remise.hpp"

namespace fs = std::filesystem;
using namespace tilver;

TEST(Systeme, DossierQueLaMiseAJourRemplace) {
  const std::pair<const char*, const char*> cas[] = {
      {"/home/p/.local/lib/tilver/tilver", "/home/p/.local/lib/tilver"},
      // started through the install folder's link to its version
      {"/home/p/.local/lib/tilver/version-a1B2c3/tilver", "/home/p/.local/lib/tilver"},
      {"/home/p/.local/lib/autre/version-a1B2c3/tilver", ""},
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

// The addresses a launcher hands over in its file are read to their end, or refused whole: never
// cut, never a part taken for the whole.
TEST(Systeme, LiensTransmisEntiersOuRefuses) {
  const std::string long_ = "tilver://relier#" + std::string(122 * 1024, 'a');
  std::string huit, neuf;
  std::vector<std::string> attendus;
  for (int i = 0; i < 9; ++i) {
    const std::string lien = long_ + std::to_string(i);
    if (i < 8) {
      huit += lien + '\0';
      attendus.push_back(lien);
    }
    neuf += lien + '\0';
  }
  const struct {
    const char* nom;
    std::string octets;
    bool refuse;
  } cas[] = {
      {"huit longs", huit, false},
      {"au-delà de la borne", neuf, true},
      // Whole, each address ended: only the bound refuses it.
      {"un octet au-delà de la borne",
       "tilver://relier#" + std::string(LIENS_OCTETS_MAX - std::string_view("tilver://relier#").size(), 'a') + '\0',
       true},
      {"coupé", huit.substr(0, huit.size() - 10), true},
  };
  for (const auto& c : cas) {
    const int fd = memfd_create("essai-liens", 0);
    ASSERT_EQ(write(fd, c.octets.data(), c.octets.size()), static_cast<ssize_t>(c.octets.size()));
    lseek(fd, 0, SEEK_SET);
    setenv(VARIABLE_LIENS, std::to_string(fd).c_str(), 1);
    const auto liens = plateforme::liens_transmis();
    EXPECT_EQ(std::getenv(VARIABLE_LIENS), nullptr) << c.nom;
    ASSERT_EQ(!liens.ok(), c.refuse) << c.nom;
    if (c.refuse) EXPECT_EQ(liens.erreur(), TEXTE_LIENS_TROP_LONGS) << c.nom;
    else EXPECT_EQ(liens.valeur(), attendus) << c.nom;
  }
}

// A descriptor that is not a file may never end (a pipe whose writer stays, a device): it is
// refused at once, never read without end.
TEST(Systeme, LiensTransmisParAutreChoseQuUnFichier) {
  int tube[2];
  ASSERT_EQ(pipe(tube), 0);
  ASSERT_EQ(write(tube[1], "tilver://x", 10), 10);  // its writer stays open
  const struct {
    const char* nom;
    int fd;
  } cas[] = {
      {"tube", tube[0]},
      {"périphérique sans fin", ::open("/dev/zero", O_RDONLY)},
  };
  for (const auto& c : cas) {
    ASSERT_GE(c.fd, 3) << c.nom;
    setenv(VARIABLE_LIENS, std::to_string(c.fd).c_str(), 1);
    const auto liens = plateforme::liens_transmis();
    ASSERT_FALSE(liens.ok()) << c.nom;
    EXPECT_EQ(liens.erreur().rfind(TEXTE_ECHEC_DEMARRAGE, 0), 0u) << c.nom << liens.erreur();
  }
  close(tube[1]);
}
