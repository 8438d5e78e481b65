// The Linux backend's parts that need no window: the single-instance socket, the
// navigation rule, the bus object path, what the window does when its page stops and
// which acceleration policy it takes.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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
#include <utility>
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
    ou_ = {(dossier_ / "habituel").string(), {(dossier_ / "prive" / "com.tilver.application").string()}};
    chemin_ = chemin_socket(ou_.dossier, "com.tilver.application");
    prive_ = chemin_socket(ou_.dossiers_prives[0], "com.tilver.application");
  }
  void TearDown() override { std::filesystem::remove_all(dossier_); }

  // A launch that is answered need not be told apart from a stuck instance quickly: on a busy
  // machine it allows the running one the time of a start, started or not.
  static constexpr DelaisGarde PATIENT{DELAI_DEMARRAGE_INSTANCE, DELAI_DEMARRAGE_INSTANCE, DELAI_DEMARRAGE_INSTANCE};

  GardeInstance prendre(const std::string& message, GardeInstance::Recevoir recevoir = {},
                        const DelaisGarde& delais = PATIENT) {
    return GardeInstance::prendre(
        ou_, "com.tilver.application", message, recevoir ? std::move(recevoir) : [](MessageInstance) {}, delais);
  }

  // The running instance once its window is up: it acknowledges what later launches bring.
  GardeInstance ouverte(GardeInstance::Recevoir recevoir = {}) {
    GardeInstance g = prendre("x", std::move(recevoir));
    g.demarree();
    return g;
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
    GardeInstance premiere = ouverte(recus.recevoir());
    ASSERT_EQ(premiere.issue(), IssueGarde::principale);
    EXPECT_EQ(premiere.chemin(), chemin_);
    EXPECT_TRUE(std::filesystem::exists(chemin_));
    // Answered on its own thread once its window is up: no loop of its own needs to run.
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
      g.demarree();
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
  GardeInstance garde = ouverte(recus.recevoir());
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
      GardeInstance premiere = ouverte(recus.recevoir());
      ASSERT_EQ(premiere.issue(), IssueGarde::principale) << c.nom;
      EXPECT_EQ(premiere.chemin(), c.socket_deplace ? prive_ : chemin_) << c.nom;
      EXPECT_EQ(prendre(std::string("\0\0/t", 4)).issue(), IssueGarde::transmise) << c.nom;
      EXPECT_TRUE(recus.attendre(1)) << c.nom;
      EXPECT_EQ(std::filesystem::status(ou_.dossiers_prives[0]).permissions() & std::filesystem::perms::all,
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
  GardeInstance garde = ouverte(recus.recevoir());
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
      g.demarree();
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
  GardeInstance garde = ouverte([&](MessageInstance m) {
    recevoir(std::move(m));
    reveille.wait();  // stuck on the first one it opens
  });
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
  GardeInstance premiere = ouverte(recus.recevoir());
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

// Instance after instance that ends before taking the message: the launch says they stopped while
// starting, not that one does not answer.
TEST_F(Socket, InstancesArreteesAChaqueTour) {
  const int tombante = socket_fige(chemin_, 0700);
  std::thread tomber([&] {
    for (int c; (c = accept(tombante, nullptr, nullptr)) >= 0;) {
      lire_message(c);
      close(c);
    }
  });
  EXPECT_EQ(prendre(std::string("\0\0/t", 4)).issue(), IssueGarde::interrompue);
  shutdown(tombante, SHUT_RDWR);  // wakes its accept
  tomber.join();
  close(tombante);
}

// Neither the usual folder nor the runtime one can hold the guard: it goes to the cache folder, or,
// where that is refused, to the data folder, however long its path; a link the person made to a
// folder of their own leads the guard there, checked on the folder reached. Every later launch finds
// it; where no folder is fit, the launch opens no window.
TEST_F(Socket, DossierDeSecoursRefuse) {
  const bool root = geteuid() == 0;
  const std::string court = (dossier_ / "donnees" / "com.tilver.application").string();
  const std::string long_ = (dossier_ / std::string(120, 'd') / "com.tilver.application").string();
  const std::string cache = (dossier_ / "cache" / "com.tilver.application").string();
  const std::string ailleurs = (dossier_ / "ailleurs").string();
  const std::string disque = (dossier_ / "disque").string();
  // `lien` names a folder of the mode given, of this user's or another's.
  const auto lier = [](const std::string& lien, const std::string& cible, mode_t mode, bool autre) {
    std::filesystem::create_directories(cible);
    chmod(cible.c_str(), mode);
    if (autre) { EXPECT_EQ(chown(cible.c_str(), 65534, 65534), 0); }
    std::filesystem::create_directories(std::filesystem::path(lien).parent_path());
    std::filesystem::create_symlink(cible, lien);
  };
  const struct {
    const char* nom;
    std::function<void()> poser;
    const std::string& donnees;
    std::string attendu;  // the folder that holds the guard, or "" for none
    bool autre;           // needs another owner
  } cas[] = {
      {"lien vers un dossier à soi", [&] { lier(cache, ailleurs, 0755, false); }, court, cache, false},
      {"lien vers un dossier ouvert à d'autres", [&] { lier(cache, ailleurs, 0777, false); }, court, court, false},
      {"dossier d'un autre",
       [&] {
         std::filesystem::create_directories(cache);
         EXPECT_EQ(chown(cache.c_str(), 65534, 65534), 0);
       },
       court, court, true},
      {"lien vers le dossier d'un autre", [&] { lier(cache, ailleurs, 0700, true); }, court, court, true},
      {"cache refusé, données au bout d'un long chemin", [&] { lier(cache, ailleurs, 0777, false); }, long_, long_,
       false},
      {"données par un lien au bout d'un long chemin",
       [&] {
         lier(cache, ailleurs, 0777, false);
         lier(long_, disque, 0755, false);
       },
       long_, long_, false},
      {"aucun dossier qui convienne",
       [&] {
         lier(cache, ailleurs, 0777, false);
         lier(court, disque, 0770, false);
       },
       court, "", false},
  };
  for (const auto& c : cas) {
    if (c.autre && !root) continue;
    std::filesystem::remove_all(dossier_);
    std::filesystem::create_directories(dossier_ / "cache");
    c.poser();
    ou_ = {"/proc", {"/proc/tilver-runtime/com.tilver.application", cache, c.donnees}};
    Recus recus;
    if (c.attendu.empty()) {
      EXPECT_EQ(prendre(std::string("\0\0/t", 4)).issue(), IssueGarde::sans_garde) << c.nom;
      EXPECT_TRUE(std::filesystem::is_empty(ailleurs)) << c.nom;
      EXPECT_TRUE(std::filesystem::is_empty(disque)) << c.nom;
      EXPECT_EQ(std::filesystem::status(disque).permissions() & std::filesystem::perms::all,
                static_cast<std::filesystem::perms>(0770))
          << c.nom;
      continue;
    }
    {
      GardeInstance premiere = ouverte(recus.recevoir());
      ASSERT_EQ(premiere.issue(), IssueGarde::principale) << c.nom;
      EXPECT_EQ(premiere.chemin(), chemin_socket(c.attendu, "com.tilver.application")) << c.nom;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(prendre(std::string("\0\0/t", 4)).issue(), IssueGarde::transmise) << c.nom << i;
      EXPECT_TRUE(recus.attendre(4)) << c.nom;
      // The folder reached is made this user's alone.
      EXPECT_EQ(std::filesystem::status(c.attendu).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all)
          << c.nom;
    }
    // Nothing made behind a refused link or in the other user's folder, and its mode left as it was.
    if (c.attendu != cache) {
      const std::string refuse = std::filesystem::is_symlink(cache) ? ailleurs : cache;
      EXPECT_TRUE(std::filesystem::is_empty(refuse)) << c.nom;
      if (refuse == ailleurs && !c.autre) {
        EXPECT_EQ(std::filesystem::status(ailleurs).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::all)
            << c.nom;
      }
    }
  }
  if (!root) GTEST_SKIP() << "another user's folder needs root to be made";
}

namespace {

// A launch of the guard's stand-in host, its input and output on pipes; killed, if still running,
// before the test returns.
class Lancement {
 public:
  explicit Lancement(std::vector<std::string> args) {
    int entree[2], sortie[2];
    EXPECT_EQ(pipe2(entree, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(sortie, O_CLOEXEC), 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(entree[0], 0);
      dup2(sortie[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(entree[0]);
    close(sortie[1]);
    entree_ = entree[1];
    sortie_ = sortie[0];
    fcntl(sortie_, F_SETFL, O_NONBLOCK);
  }
  Lancement(const Lancement&) = delete;
  ~Lancement() {
    if (!fini()) {
      kill(pid_, SIGKILL);
      if (waitpid(pid_, &statut_, 0) == pid_) fini_ = true;
    }
    fermer_entree();
    close(sortie_);
  }

  pid_t pid() const { return pid_; }
  int sortie() const { return sortie_; }
  void ecrire(const std::string& ordre) {
    EXPECT_EQ(write(entree_, ordre.data(), ordre.size()), ssize_t(ordre.size()));
  }
  void fermer_entree() {
    if (entree_ >= 0) close(std::exchange(entree_, -1));
  }
  bool fini() {
    if (!fini_ && waitpid(pid_, &statut_, WNOHANG) == pid_) fini_ = true;
    return fini_;
  }
  // Its exit status, once it has ended by itself.
  int code() const { return fini_ && WIFEXITED(statut_) ? WEXITSTATUS(statut_) : -1; }

  // Its lines so far.
  std::vector<std::string> lignes() {
    char tampon[4096];
    for (ssize_t n; (n = read(sortie_, tampon, sizeof tampon)) > 0;) recu_.append(tampon, std::size_t(n));
    std::vector<std::string> l;
    for (std::size_t debut = 0, fin; (fin = recu_.find('\n', debut)) != std::string::npos; debut = fin + 1)
      l.push_back(recu_.substr(debut, fin - debut));
    return l;
  }
  bool dit(const std::string& ligne) {
    const auto l = lignes();
    return std::find(l.begin(), l.end(), ligne) != l.end();
  }

 private:
  pid_t pid_ = -1;
  int entree_ = -1, sortie_ = -1;
  int statut_ = 0;
  bool fini_ = false;
  std::string recu_;
};

// Waits until the state holds, looking again whenever one of them writes or ends (a minute at most).
bool attendre_etat(const std::function<bool()>& etat, const std::vector<Lancement*>& lancements) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!etat()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::vector<pollfd> p;
    for (Lancement* l : lancements)
      if (!l->fini()) p.push_back({l->sortie(), POLLIN, 0});
    poll(p.data(), p.size(), 20);  // an end or a count in /proc wakes nothing: looked at again soon
  }
  return true;
}

// The sockets a process of this test holds open.
int sockets_de(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::read_symlink(e.path(), ec).string().rfind("socket:", 0) == 0) ++n;
  return n;
}

// The launch among them that took the guard, once one has (none when all ended first).
Lancement* principale_parmi(const std::vector<Lancement*>& tous) {
  Lancement* principale = nullptr;
  attendre_etat(
      [&] {
        for (Lancement* l : tous)
          if (l->dit("principale")) principale = l;
        return principale != nullptr || std::all_of(tous.begin(), tous.end(), [](Lancement* l) { return l->fini(); });
      },
      tous);
  return principale;
}

// The running launch's window comes up; every other one hands its link over and ends with status 0;
// it then closes. Each launch's link, in `attendus` by rank, was received once, or was its own.
void remises_une_fois(Lancement& principale, const std::vector<Lancement*>& tous, std::vector<std::string> attendus,
                      const std::string& cas) {
  principale.ecrire("demarree\n");
  std::vector<std::string> recus;
  const auto ses_liens = [&] {
    recus.clear();
    for (const std::string& l : principale.lignes())
      if (l.rfind("lien ", 0) == 0) recus.push_back(l.substr(5));
    return recus.size() >= tous.size() - 1;
  };
  ASSERT_TRUE(attendre_etat(ses_liens, tous)) << cas;
  for (Lancement* l : tous) {
    if (l == &principale) continue;
    ASSERT_TRUE(attendre_etat([&] { return l->fini(); }, {})) << cas;
    EXPECT_EQ(l->code(), 0) << cas;
    EXPECT_TRUE(l->dit("transmise")) << cas;
  }
  principale.fermer_entree();
  ASSERT_TRUE(attendre_etat([&] { return principale.fini(); }, {})) << cas;
  EXPECT_EQ(principale.code(), 0) << cas;
  ses_liens();  // and nothing more came
  for (std::size_t i = 0; i < tous.size(); ++i)
    if (tous[i] == &principale) recus.push_back(attendus[i]);
  std::sort(recus.begin(), recus.end());
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(recus, attendus) << cas;  // each once, none lost
}

}  // namespace

// Ten launches with a link wait on a first instance still starting, which then dies (killed) or fails
// its start: none of them ends as if handed over before it did; one takes its place, every other one
// hands its link to that one once its window is up, and each link arrives once.
TEST_F(Socket, PremiereInstanceMortePendantSonDemarrage) {
  constexpr int kNombre = 10;
  const std::string essai = TILVER_GARDE_ESSAI;
  for (const std::string fin : {"tuee", "echec"}) {
    std::filesystem::remove_all(dossier_);
    std::filesystem::create_directories(dossier_ / "habituel");
    const auto lancer = [&](const std::string& lien) {
      return std::make_unique<Lancement>(std::vector<std::string>{essai, ou_.dossier, ou_.dossiers_prives[0], lien});
    };
    auto premiere = lancer("tilver://premiere");
    ASSERT_TRUE(attendre_etat([&] { return premiere->dit("principale"); }, {premiere.get()})) << fin;
    std::vector<std::unique_ptr<Lancement>> suivants;
    std::vector<Lancement*> tous;
    std::vector<std::string> attendus;
    for (int i = 0; i < kNombre; ++i) {
      attendus.push_back("tilver://" + fin + std::to_string(i));
      suivants.push_back(lancer(attendus.back()));
      tous.push_back(suivants.back().get());
    }
    // Every one connected to it (beside its listening socket), or one already ended.
    const auto un_fini = [&] { return std::any_of(tous.begin(), tous.end(), [](Lancement* l) { return l->fini(); }); };
    ASSERT_TRUE(attendre_etat([&] { return sockets_de(premiere->pid()) > kNombre || un_fini(); }, tous)) << fin;
    EXPECT_FALSE(un_fini()) << fin << ": a launch ended while its instance was still starting";
    if (fin == "tuee") {
      kill(premiere->pid(), SIGKILL);
    } else {
      premiere->ecrire("echec\n");
    }
    ASSERT_TRUE(attendre_etat([&] { return premiere->fini(); }, {})) << fin;
    Lancement* remplacante = principale_parmi(tous);
    ASSERT_NE(remplacante, nullptr) << fin;
    remises_une_fois(*remplacante, tous, attendus, fin);
  }
}

// The runtime folder cannot hold the guard, and the cache and data folders are links the person made
// to folders of their own (data moved to another disk): of ten launches at once, each with a link, one
// runs, in the folder the cache link leads to, and receives every other one's link once.
TEST_F(Socket, DixLancementsParLesLiensDeLaPersonne) {
  constexpr int kNombre = 10;
  const std::string essai = TILVER_GARDE_ESSAI;
  const std::filesystem::path disque = dossier_ / "disque";
  const std::string cache = (dossier_ / "cache" / "com.tilver.application").string();
  const std::string donnees = (dossier_ / "donnees" / "com.tilver.application").string();
  for (const char* d : {"cache", "donnees"}) {
    std::filesystem::create_directories(disque / d);
    std::filesystem::create_directories(dossier_ / d);
  }
  std::filesystem::create_directory_symlink(disque / "cache", cache);
  std::filesystem::create_directory_symlink(disque / "donnees", donnees);
  std::vector<std::unique_ptr<Lancement>> lancements;
  std::vector<Lancement*> tous;
  std::vector<std::string> attendus;
  for (int i = 0; i < kNombre; ++i) {
    attendus.push_back("tilver://relier#lien-" + std::to_string(i));
    lancements.push_back(std::make_unique<Lancement>(std::vector<std::string>{
        essai, "/proc", "/proc/tilver-runtime/com.tilver.application", cache, donnees, attendus.back()}));
    tous.push_back(lancements.back().get());
  }
  Lancement* principale = principale_parmi(tous);
  ASSERT_NE(principale, nullptr) << (tous[0]->lignes().empty() ? "" : tous[0]->lignes().front());
  // Its guard where the cache link leads, as long as it runs.
  EXPECT_TRUE(std::filesystem::exists(disque / "cache" / "com_tilver_application_si.sock"));
  remises_une_fois(*principale, tous, attendus, "par les liens");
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
