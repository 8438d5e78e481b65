// The Linux backend's parts that need no window: the single-instance socket, the
// navigation rule, the bus object path, what the window does when its page stops and
// which acceleration policy it takes.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bus.hpp"
#include "fenetre.hpp"
#include "garde.hpp"
#include "hote.hpp"

using namespace tilver;

class Socket : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier_ = std::filesystem::temp_directory_path() / ("tilver-instance-" + std::to_string(getpid()));
    std::filesystem::create_directories(dossier_ / "habituel");
    ou_ = {(dossier_ / "habituel").string(), (dossier_ / "prive" / "com.tilver.application").string()};
    chemin_ = chemin_socket(ou_.dossier, "com.tilver.application");
    prive_ = chemin_socket(ou_.dossier_prive, "com.tilver.application");
  }
  void TearDown() override { std::filesystem::remove_all(dossier_); }

  GardeInstance prendre(const std::string& message, GardeInstance::Recevoir recevoir = {},
                        const DelaisGarde& delais = {}) {
    return GardeInstance::prendre(
        ou_, "com.tilver.application", message, recevoir ? std::move(recevoir) : [](MessageInstance) {}, delais);
  }

  // What the running instance receives, from its own thread.
  struct Recus {
    std::mutex verrou;
    std::vector<MessageInstance> messages;
    GardeInstance::Recevoir recevoir() {
      return [this](MessageInstance m) {
        std::lock_guard g(verrou);
        messages.push_back(std::move(m));
      };
    }
    std::size_t nombre() {
      std::lock_guard g(verrou);
      return messages.size();
    }
    bool attendre(std::size_t n) {
      for (int i = 0; i < 500 && nombre() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return nombre() >= n;
    }
  };

  // What a launch sends on a connection, up to the byte that ends its message (or the end).
  static std::string lire_message(int c) {
    std::string recu;
    char octet = 0;
    while (read(c, &octet, 1) == 1 && octet != '\xFF') recu += octet;
    return recu;
  }

  // A socket bound at the path and never answered: an instance stuck since it took it.
  int socket_fige(const std::string& chemin, mode_t mode) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, chemin.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 8), 0);
    chmod(chemin.c_str(), mode);
    return fd;
  }

  std::filesystem::path dossier_;
  EmplacementsGarde ou_;
  std::string chemin_, prive_;
};

TEST_F(Socket, PremierLancementPuisTransmission) {
  Recus recus;
  {
    GardeInstance premiere = prendre("x", recus.recevoir());
    ASSERT_EQ(premiere.issue(), IssueGarde::principale);
    EXPECT_EQ(premiere.chemin(), chemin_);
    EXPECT_TRUE(std::filesystem::exists(chemin_));
    // Answered from the moment it holds the socket: no loop of its own needs to run.
    EXPECT_EQ(prendre(ecrire_message_instance("/ici", {"/bin/tilver", "tilver://relier#a"})).issue(),
              IssueGarde::transmise);
    ASSERT_TRUE(recus.attendre(1));
    EXPECT_EQ(recus.messages[0].dossier, "/ici");
    EXPECT_EQ(liens_des_arguments(recus.messages[0].arguments), std::vector<std::string>{"tilver://relier#a"});
  }
  EXPECT_FALSE(std::filesystem::exists(chemin_));  // the first instance removed it on leaving
}

// However many launches connect or bind at once, one takes the socket and every other one hands
// its message to it.
TEST_F(Socket, LancementsSimultanes) {
  constexpr int kNombre = 20;
  Recus recus;
  std::vector<std::future<std::pair<IssueGarde, std::optional<GardeInstance>>>> lancements;
  std::promise<void> depart;
  const auto ensemble = depart.get_future().share();
  for (int i = 0; i < kNombre; ++i) {
    lancements.push_back(std::async(std::launch::async, [&, i] {
      ensemble.wait();
      GardeInstance g =
          prendre(ecrire_message_instance("/", {"/bin/tilver", "tilver://" + std::to_string(i)}), recus.recevoir());
      const IssueGarde issue = g.issue();
      return std::pair{issue, issue == IssueGarde::principale ? std::optional<GardeInstance>(std::move(g))
                                                              : std::optional<GardeInstance>()};
    }));
  }
  depart.set_value();
  int principales = 0, transmises = 0;
  std::vector<std::optional<GardeInstance>> gardes;
  for (auto& l : lancements) {
    auto [issue, garde] = l.get();
    principales += issue == IssueGarde::principale;
    transmises += issue == IssueGarde::transmise;
    gardes.push_back(std::move(garde));
  }
  EXPECT_EQ(principales, 1);
  EXPECT_EQ(transmises, kNombre - 1);
  EXPECT_TRUE(recus.attendre(kNombre - 1));
}

TEST_F(Socket, SocketAbandonneRepris) {
  // A socket file left by an instance that crashed: bound, then closed without unlink.
  close(socket_fige(chemin_, 0700));
  ASSERT_TRUE(std::filesystem::exists(chemin_));
  Recus recus;
  GardeInstance garde = prendre("x", recus.recevoir());
  EXPECT_EQ(garde.issue(), IssueGarde::principale);
  EXPECT_EQ(garde.chemin(), chemin_);
  EXPECT_EQ(prendre(std::string("\0\0/t", 4)).issue(), IssueGarde::transmise);
  EXPECT_TRUE(recus.attendre(1));
}

// Whatever stands at the usual path that is not this user's socket (a plain file, a folder, a
// link, another user's socket, another user's lock) is left alone, and the guard moves to this
// user's own folder instead of being dropped.
TEST_F(Socket, CheminQuiNEstPasLeNotre) {
  const bool root = geteuid() == 0;
  const std::string verrou = chemin_.substr(0, chemin_.size() - 5) + ".lock";
  const struct {
    const char* nom;
    std::function<void()> poser;
    bool socket_deplace;  // else only the lock moves
  } cas[] = {
      {"fichier", [&] { std::ofstream(chemin_) << "autre chose"; }, true},
      {"dossier", [&] { std::filesystem::create_directory(chemin_); }, true},
      {"lien", [&] { std::filesystem::create_symlink("/tmp", chemin_); }, true},
      {"socket d'un autre",
       [&] {
         close(socket_fige(chemin_, 0777));
         EXPECT_EQ(lchown(chemin_.c_str(), 65534, 65534), 0);
       },
       true},
      {"verrou d'un autre",
       [&] {
         std::ofstream(verrou) << "";
         EXPECT_EQ(lchown(verrou.c_str(), 65534, 65534), 0);
       },
       false},
  };
  for (const auto& c : cas) {
    if (!root && (std::string(c.nom).find("autre") != std::string::npos)) continue;  // needs another owner
    std::filesystem::remove_all(dossier_);
    std::filesystem::create_directories(dossier_ / "habituel");
    c.poser();
    const auto avant = std::filesystem::symlink_status(chemin_).type();
    Recus recus;
    {
      GardeInstance premiere = prendre("x", recus.recevoir());
      ASSERT_EQ(premiere.issue(), IssueGarde::principale) << c.nom;
      EXPECT_EQ(premiere.chemin(), c.socket_deplace ? prive_ : chemin_) << c.nom;
      EXPECT_EQ(prendre(std::string("\0\0/t", 4)).issue(), IssueGarde::transmise) << c.nom;
      EXPECT_TRUE(recus.attendre(1)) << c.nom;
      EXPECT_EQ(std::filesystem::status(ou_.dossier_prive).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all)
          << c.nom;
    }
    if (c.socket_deplace) {
      EXPECT_EQ(std::filesystem::symlink_status(chemin_).type(), avant) << c.nom;  // left alone
    }
  }
  if (!root) GTEST_SKIP() << "another user's socket and lock need root to be made";
}

TEST_F(Socket, PairMuetNeBloquePasLesSuivants) {
  Recus recus;
  GardeInstance garde = prendre("x", recus.recevoir());
  // A peer that connects and never closes.
  const int muet = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, chemin_.c_str());
  ASSERT_EQ(connect(muet, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(write(muet, "abc", 3), 3);
  // One that sends more than the cap is read to its end and refused, not left without an answer.
  EXPECT_EQ(prendre(std::string("\0\0", 2) + std::string(MESSAGE_INSTANCE_MAX + 10, 'a')).issue(), IssueGarde::refusee);
  EXPECT_EQ(prendre(std::string("\0\0/t", 4)).issue(), IssueGarde::transmise);
  EXPECT_TRUE(recus.attendre(1));
  EXPECT_EQ(recus.nombre(), 1u);
  close(muet);
}

// An instance that holds the socket and never acknowledges is stuck: a later launch learns it
// within the delay, or, while that instance is still starting, once the longer limit from its
// start has passed; one still starting that answers late is handed the launch.
TEST_F(Socket, InstanceFigeeOuEncoreAuDemarrage) {
  using namespace std::chrono;
  const DelaisGarde delais{milliseconds(150), milliseconds(900), milliseconds(2000)};
  const auto duree = [&](IssueGarde attendue) {
    const auto debut = steady_clock::now();
    EXPECT_EQ(prendre(std::string("\0\0/t", 4), {}, delais).issue(), attendue);
    return duration_cast<milliseconds>(steady_clock::now() - debut);
  };
  {
    const int fige = socket_fige(chemin_, 0600);  // its window was up
    EXPECT_LT(duree(IssueGarde::sans_reponse), milliseconds(700));
    close(fige);
  }
  std::filesystem::remove(chemin_);
  {
    const int fige = socket_fige(chemin_, 0700);  // still starting
    EXPECT_GE(duree(IssueGarde::sans_reponse), milliseconds(600));
    EXPECT_TRUE(std::filesystem::exists(chemin_));  // still the running one's
    close(fige);
  }
  std::filesystem::remove(chemin_);
  {
    const int lent = socket_fige(chemin_, 0700);
    std::thread repondre([&] {
      std::this_thread::sleep_for(milliseconds(400));  // past the usual delay, within its start's
      const int c = accept(lent, nullptr, nullptr);
      lire_message(c);
      (void)!write(c, "\x06", 1);
      char confirmation = 0;
      (void)!read(c, &confirmation, 1);
      close(c);
    });
    duree(IssueGarde::transmise);
    repondre.join();
    close(lent);
  }
}

// Ten launches wait on an instance still starting, which ends before answering them (killed): they
// are not told it does not answer; one takes its place and every other one hands its link to it.
TEST_F(Socket, InstanceDisparuePendantLAttente) {
  constexpr int kNombre = 10;
  const int mourante = socket_fige(chemin_, 0700);
  // It takes every launch's message whole, then goes as a killed process does, its socket file left.
  std::thread mourir([&] {
    std::vector<int> connexions;
    for (int i = 0; i < kNombre; ++i) {
      connexions.push_back(accept(mourante, nullptr, nullptr));
      lire_message(connexions.back());
    }
    for (const int c : connexions) close(c);
    close(mourante);
  });
  Recus recus;
  const DelaisGarde delais{std::chrono::milliseconds(150), std::chrono::seconds(20), std::chrono::seconds(20)};
  std::vector<std::future<std::pair<std::string, std::optional<GardeInstance>>>> lancements;
  for (int i = 0; i < kNombre; ++i) {
    lancements.push_back(std::async(std::launch::async, [&, i] {
      const std::string lien = "tilver://" + std::to_string(i);
      GardeInstance g = prendre(ecrire_message_instance("/", {"/bin/tilver", lien}), recus.recevoir(), delais);
      if (g.issue() == IssueGarde::principale) return std::pair{lien, std::optional<GardeInstance>(std::move(g))};
      return std::pair{std::string(g.issue() == IssueGarde::transmise ? "" : "echec"), std::optional<GardeInstance>()};
    }));
  }
  std::vector<std::string> liens;
  std::vector<std::optional<GardeInstance>> principales;
  for (auto& l : lancements) {
    auto [lien, garde] = l.get();
    EXPECT_NE(lien, "echec");
    if (garde) {
      liens.push_back(lien);
      principales.push_back(std::move(garde));
    }
  }
  mourir.join();
  ASSERT_EQ(principales.size(), 1u);
  ASSERT_TRUE(recus.attendre(kNombre - 1));
  for (const MessageInstance& m : recus.messages) liens.push_back(liens_des_arguments(m.arguments).at(0));
  std::sort(liens.begin(), liens.end());
  std::vector<std::string> attendus;
  for (int i = 0; i < kNombre; ++i) attendus.push_back("tilver://" + std::to_string(i));
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(liens, attendus);  // each once
}

// A launch told that the instance does not answer has its link dropped, never opened once the
// instance wakes (the retry the sentence invites would open it twice).
TEST_F(Socket, LancementAbandonneJamaisOuvertEnRetard) {
  std::promise<void> reveil;
  const auto reveille = reveil.get_future().share();
  Recus recus;
  const auto recevoir = recus.recevoir();
  GardeInstance garde = prendre("x", [&](MessageInstance m) {
    recevoir(std::move(m));
    reveille.wait();  // stuck on the first one it opens
  });
  garde.demarree();
  const DelaisGarde delais{std::chrono::milliseconds(150), std::chrono::milliseconds(150), std::chrono::seconds(5)};
  const auto message = [](const char* lien) { return ecrire_message_instance("/", {"/bin/tilver", lien}); };
  EXPECT_EQ(prendre(message("tilver://avant"), {}, delais).issue(), IssueGarde::transmise);
  ASSERT_TRUE(recus.attendre(1));
  EXPECT_EQ(prendre(message("tilver://abandon"), {}, delais).issue(), IssueGarde::sans_reponse);
  reveil.set_value();
  EXPECT_EQ(prendre(message("tilver://apres"), {}, delais).issue(), IssueGarde::transmise);
  ASSERT_TRUE(recus.attendre(2));
  std::lock_guard g(recus.verrou);
  ASSERT_EQ(recus.messages.size(), 2u);
  EXPECT_EQ(liens_des_arguments(recus.messages[1].arguments), std::vector<std::string>{"tilver://apres"});
}

// A usual folder no file can be made in (root included): the guard holds in this user's own folder.
TEST_F(Socket, DossierHabituelQuiNePeutTenirLeSocket) {
  ou_.dossier = "/proc";
  Recus recus;
  GardeInstance premiere = prendre("x", recus.recevoir());
  ASSERT_EQ(premiere.issue(), IssueGarde::principale);
  EXPECT_EQ(premiere.chemin(), prive_);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(prendre(std::string("\0\0/t", 4)).issue(), IssueGarde::transmise) << i;
  EXPECT_TRUE(recus.attendre(4));
}

// Once its window is up, the instance no longer asks later launches for the time of a start.
TEST_F(Socket, DemarrageMarqueSurLeSocket) {
  GardeInstance garde = prendre("x");
  EXPECT_EQ(std::filesystem::status(chemin_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  garde.demarree();
  EXPECT_EQ(std::filesystem::status(chemin_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Navigation, ResteSurLOrigineEmbarquee) {
  const std::pair<const char*, bool> cas[] = {
      {"tilver-app://localhost/index.html", true},
      {"tilver-app://localhost/", true},
      {"tilver-app://localhost", true},
      {"blob:tilver-app://localhost/1234", true},
      {"tilver-app://localhost.evil.org/", false},
      {"tilver-app://autre/index.html", false},
      {"https://exemple.fr/", false},
      {"file:///home/p/photo.png", false},
      {"about:blank", false},
      {"blob:https://exemple.fr/1", false},
  };
  for (const auto& [adresse, admise] : cas) EXPECT_EQ(navigation_admise(adresse), admise) << adresse;
}

TEST(Bus, CheminDeLObjet) { EXPECT_EQ(chemin_objet_bus("com.tilver.application"), "/com/tilver/application"); }

// An Open that comes after (or just before) the moment its launcher stopped waiting is not taken.
TEST(Bus, EcheanceDuLanceur) {
  constexpr std::int64_t maintenant = 1'000'000'000;
  const std::pair<std::optional<std::int64_t>, bool> cas[] = {
      {std::nullopt, false},            // another sender, which says nothing of it
      {maintenant + 2'000'000, false},  // two seconds left
      {maintenant + 100'000, true},     // within the margin: the answer would come too late
      {maintenant - 1, true},           // gone
  };
  for (const auto& [echeance, passee] : cas) EXPECT_EQ(echeance_passee(echeance, maintenant), passee);
}

TEST(Arret, RechargerPuisSignalerDansLaMinute) {
  using namespace std::chrono_literals;
  const auto t = std::chrono::steady_clock::now();
  const struct {
    std::optional<std::chrono::steady_clock::time_point> precedent;
    SuiteArret suite;
  } cas[] = {
      {std::nullopt, SuiteArret::recharger}, {t - 5s, SuiteArret::signaler},     {t - 59s, SuiteArret::signaler},
      {t - 60s, SuiteArret::recharger},      {t - 10min, SuiteArret::recharger},
  };
  for (const auto& c : cas) EXPECT_EQ(suite_arret(c.precedent, t), c.suite);
}

// The acceleration policy follows whether GL would run in software.
TEST(Fenetre, RenduLogiciel) {
  namespace fs = std::filesystem;
  const fs::path dri = fs::temp_directory_path() / ("tilver-dri-" + std::to_string(getpid()));
  const struct {
    std::vector<const char*> noeuds;
    const char* forcer;
    bool logiciel;
  } cas[] = {
      {{}, nullptr, true},                        // no GPU at all
      {{"card0"}, nullptr, true},                 // a display device without a render node
      {{"card0", "renderD128"}, nullptr, false},  // a GPU
      {{"renderD128"}, "1", true},                // Mesa told to use software
      {{"renderD128"}, "0", false},
      {{"renderD128"}, "false", false},
      {{"renderD128"}, "", false},
  };
  for (const auto& c : cas) {
    fs::remove_all(dri);
    fs::create_directories(dri);
    for (const char* n : c.noeuds) std::ofstream(dri / n) << "";
    EXPECT_EQ(rendu_logiciel(dri, c.forcer), c.logiciel) << c.noeuds.size() << (c.forcer ? c.forcer : "-");
  }
  fs::remove_all(dri);
  EXPECT_TRUE(rendu_logiciel(dri, nullptr));  // no /dev/dri
}
