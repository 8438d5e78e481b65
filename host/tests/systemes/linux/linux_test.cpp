// The Linux backend's parts that need no window: the single-instance socket, the
// navigation rule, the bus object path, what the window does when its page stops and
// which acceleration policy it takes.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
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
    std::filesystem::create_directories(dossier_);
    chemin_ = chemin_socket(dossier_.string(), "com.tilver.application");
  }
  void TearDown() override { std::filesystem::remove_all(dossier_); }

  // Runs the default main context until the condition holds (bounded).
  template <class F>
  static bool attendre(F condition) {
    const gint64 fin = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!condition() && g_get_monotonic_time() < fin) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    return condition();
  }

  // A later launch, on a thread of its own while this one's loop runs and acknowledges it.
  IssueGarde transmettre(const std::string& message) {
    auto issue = std::async(std::launch::async, [&] { return GardeInstance::prendre(chemin_, message).issue(); });
    attendre([&] { return issue.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return issue.get();
  }

  std::filesystem::path dossier_;
  std::string chemin_;
};

TEST_F(Socket, PremierLancementPuisTransmission) {
  std::optional<MessageInstance> recu;
  {
    GardeInstance premiere = GardeInstance::prendre(chemin_, "x");
    ASSERT_EQ(premiere.issue(), IssueGarde::principale);
    premiere.ecouter([&](MessageInstance m) { recu = std::move(m); });
    EXPECT_TRUE(std::filesystem::exists(chemin_));

    EXPECT_EQ(transmettre(ecrire_message_instance("/ici", {"/bin/tilver", "tilver://relier#a"})),
              IssueGarde::transmise);
    ASSERT_TRUE(attendre([&] { return recu.has_value(); }));
    EXPECT_EQ(recu->dossier, "/ici");
    EXPECT_EQ(liens_des_arguments(recu->arguments), std::vector<std::string>{"tilver://relier#a"});
  }
  EXPECT_FALSE(std::filesystem::exists(chemin_));  // the first instance removed it on leaving
}

TEST_F(Socket, SocketAbandonneRepris) {
  // A socket file left by an instance that crashed: bound, then closed without unlink.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, chemin_.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
  ASSERT_TRUE(std::filesystem::exists(chemin_));

  GardeInstance garde = GardeInstance::prendre(chemin_, "x");
  EXPECT_EQ(garde.issue(), IssueGarde::principale);
  bool recu = false;
  garde.ecouter([&](MessageInstance) { recu = true; });
  EXPECT_EQ(transmettre(std::string("\0\0/t", 4)), IssueGarde::transmise);
  EXPECT_TRUE(attendre([&] { return recu; }));
}

TEST_F(Socket, FichierQuiNEstPasUnSocket) {
  { std::ofstream(chemin_) << "autre chose"; }
  EXPECT_EQ(GardeInstance::prendre(chemin_, "x").issue(), IssueGarde::sans_garde);
  EXPECT_TRUE(std::filesystem::exists(chemin_));  // left alone
}

TEST_F(Socket, PairMuetNeBloquePasLesSuivants) {
  GardeInstance garde = GardeInstance::prendre(chemin_, "x");
  int recus = 0;
  garde.ecouter([&](MessageInstance) { ++recus; });
  // A peer that connects and never closes.
  const int muet = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, chemin_.c_str());
  ASSERT_EQ(connect(muet, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(write(muet, "abc", 3), 3);
  // One that sends more than the cap.
  transmettre(std::string("\0\0", 2) + std::string(MESSAGE_INSTANCE_MAX + 10, 'a'));
  EXPECT_EQ(transmettre(std::string("\0\0/t", 4)), IssueGarde::transmise);
  EXPECT_TRUE(attendre([&] { return recus == 1; }));
  close(muet);
}

// An instance that holds the socket but never runs its loop (stuck) is not handed the
// launch: the later one learns it within the delay instead of ending as if it had.
TEST_F(Socket, InstanceFigeeSansAccuse) {
  GardeInstance figee = GardeInstance::prendre(chemin_, "x");
  ASSERT_EQ(figee.issue(), IssueGarde::principale);
  figee.ecouter([](MessageInstance) {});
  EXPECT_EQ(GardeInstance::prendre(chemin_, std::string("\0\0/t", 4), std::chrono::milliseconds(200)).issue(),
            IssueGarde::sans_reponse);
  EXPECT_TRUE(std::filesystem::exists(chemin_));  // still the running one's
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
