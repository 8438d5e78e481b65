// The real window under a private X server (tests/sous-x.sh starts it): the window
// itself, the single instance, how the process ends, and the page driven inside
// the test build of the host.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The host ends within its own grace (under a second) once asked to; a test only waits for the
// end, and this bound says it never hangs, however busy the machine.
constexpr auto FIN_DEMANDEE = 10s;

namespace {

std::string lire_fichier(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

template <class F>
bool attendre(F condition, std::chrono::milliseconds delai = 15s) {
  const auto fin = std::chrono::steady_clock::now() + delai;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string commande(const std::string& ligne) {
  std::string sortie;
  if (FILE* p = popen(ligne.c_str(), "r")) {
    char tampon[512];
    while (std::fgets(tampon, sizeof tampon, p)) sortie += tampon;
    pclose(p);
  }
  while (!sortie.empty() && (sortie.back() == '\n' || sortie.back() == ' ')) sortie.pop_back();
  return sortie;
}

// A launched program, its output kept in files.
class Processus {
 public:
  Processus(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {}) {
    static int numero = 0;
    const fs::path base =
        fs::temp_directory_path() / ("tilver-essai-" + std::to_string(getpid()) + "-" + std::to_string(++numero));
    sortie_ = base.string() + ".out";
    erreurs_ = base.string() + ".err";
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [nom, valeur] : env) {
        if (valeur) setenv(nom.c_str(), valeur->c_str(), 1);
        else unsetenv(nom.c_str());
      }
      std::freopen(sortie_.c_str(), "w", stdout);
      std::freopen(erreurs_.c_str(), "w", stderr);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Processus() {
    if (!statut_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove(sortie_);
    fs::remove(erreurs_);
  }

  pid_t pid() const { return pid_; }
  std::string sortie() const { return lire_fichier(sortie_); }
  std::string erreurs() const { return lire_fichier(erreurs_); }

  // The wait status once the process has ended, within the delay.
  std::optional<int> fin(std::chrono::milliseconds delai = 20s) {
    attendre([&] { return fini(); }, delai);
    return statut_;
  }

  // Whether it has ended (its wait status is kept then).
  bool fini() const {
    int s = 0;
    if (!statut_ && waitpid(pid_, &s, WNOHANG) == pid_) statut_ = s;
    return statut_.has_value();
  }

  // Waits until the condition holds, within the delay, while the process runs: should it end first,
  // the test fails at once, saying how it ended and what it wrote last.
  template <class F>
  bool attendre_que(F condition, std::chrono::milliseconds delai, const std::string& quoi) const {
    attendre([&] { return condition() || fini(); }, delai);
    if (condition()) return true;  // looked at again: what it wrote before it ended counts
    if (fini()) {
      const std::string e = erreurs();
      ADD_FAILURE() << "the window process " << issue() << " while the test waited for " << quoi << "; it wrote:\n"
                    << e.substr(e.size() > 4000 ? e.size() - 4000 : 0);
    }
    return false;
  }

  // Waits until its output or its errors hold the text.
  bool attendre_texte(const std::string& texte, std::chrono::milliseconds delai) const {
    return attendre_que([&] { return (sortie() + erreurs()).find(texte) != std::string::npos; }, delai, texte);
  }

  // The result line "ESSAI <json>" of the test build.
  json resultat(std::chrono::milliseconds delai = 60s) const {
    json r;
    attendre_que(
        [&] {
          std::smatch m;
          const std::string s = sortie();
          static const std::regex ligne("(^|\n)ESSAI ([^\n]*)\n");
          if (!std::regex_search(s, m, ligne)) return false;
          r = json::parse(m[2].str(), nullptr, false);
          return true;
        },
        delai, "its result");
    return r;
  }

 private:
  // How it ended, in words.
  std::string issue() const {
    if (WIFSIGNALED(*statut_))
      return "was killed by signal " + std::to_string(WTERMSIG(*statut_)) + " (" + strsignal(WTERMSIG(*statut_)) + ")";
    return "ended with status " + std::to_string(WEXITSTATUS(*statut_));
  }

  pid_t pid_ = -1;
  std::string sortie_, erreurs_;
  mutable std::optional<int> statut_;
};

// What the desktop entry runs: the launcher, which becomes the host in the same process.
const std::string HOTE = TILVER_LANCEUR;
const std::string ESSAI = TILVER_EXECUTABLE_ESSAI;
const std::string SCRIPTS = TILVER_SCRIPTS;

std::string fenetre_de(const Processus& p) {
  std::string id;
  p.attendre_que(
      [&] {
        id = commande("xdotool search --onlyvisible --pid " + std::to_string(p.pid()) +
                      " --name '^TILVER$' 2>/dev/null | head -1");
        return !id.empty();
      },
      60s, "its window");
  return id;
}

std::pair<int, int> taille(const std::string& fenetre) {
  const std::string g = commande("xdotool getwindowgeometry --shell " + fenetre);
  std::smatch l, h;
  std::regex_search(g, l, std::regex("WIDTH=(\\d+)"));
  std::regex_search(g, h, std::regex("HEIGHT=(\\d+)"));
  return {std::stoi(l[1]), std::stoi(h[1])};
}

bool cachee(const std::string& fenetre) {
  return commande("xprop -id " + fenetre + " _NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

std::string socket_attendu() { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/com_tilver_application_si.sock"; }

std::map<std::string, std::optional<std::string>> essai(const std::string& script, const std::string& page = "",
                                                        bool fermer = true) {
  std::map<std::string, std::optional<std::string>> env{{"TILVER_ESSAI_SCRIPT", script},
                                                        {"TILVER_ESSAI_FERMER", fermer ? "1" : "0"}};
  if (!page.empty()) env["TILVER_ESSAI_PAGE"] = page;
  return env;
}

bool normal(std::optional<int> statut) { return statut && WIFEXITED(*statut) && WEXITSTATUS(*statut) == 0; }

bool montree(const std::string& fenetre) {
  return commande("xwininfo -id " + fenetre + " 2>&1").find("IsViewable") != std::string::npos;
}

// Alt+F4 goes through the window manager's own key grab. Under a loaded X server a press was once
// seen to leave the window standing, the host still running: pressed again while it stands, and
// said so, never more than three times.
void fermer_au_clavier(const std::string& fenetre, const Processus& p) {
  for (int fois = 0; fois < 3; ++fois) {
    if (fois > 0) std::printf("alt+F4 pressed again: the window still stood\n");
    commande("xdotool windowactivate --sync " + fenetre + " key --clearmodifiers alt+F4");
    if (attendre([&] { return p.fini() || !montree(fenetre); }, 5s)) return;
  }
}

}  // namespace

TEST(Fenetre, TailleInstanceUniqueEtFermeture) {
  Processus premiere({HOTE});
  const std::string f = fenetre_de(premiere);
  ASSERT_FALSE(f.empty()) << premiere.erreurs();
  EXPECT_EQ(commande("xdotool getwindowname " + f), "TILVER");
  EXPECT_EQ(taille(f), std::make_pair(1200, 800));
  EXPECT_TRUE(fs::exists(socket_attendu()));

  // It cannot be made smaller than 360 × 560, and grows freely.
  commande("xdotool windowsize " + f + " 200 200");
  EXPECT_TRUE(attendre([&] { return taille(f) == std::make_pair(360, 560); }, 3s)) << taille(f).first;
  commande("xdotool windowsize " + f + " 1500 900");
  EXPECT_TRUE(attendre([&] { return taille(f) == std::make_pair(1500, 900); }, 3s));

  // A second launch brings the minimised window back and ends at once with status 0.
  commande("xdotool windowminimize --sync " + f);
  ASSERT_TRUE(attendre([&] { return cachee(f); }, 3s));
  Processus seconde({HOTE, "tilver://relier#x"});
  EXPECT_TRUE(normal(seconde.fin(10s)));
  EXPECT_TRUE(attendre([&] { return !cachee(f); }, 5s));
  EXPECT_EQ(commande("xdotool getactivewindow"), f);

  // Closing the window ends the process with status 0 and removes the socket.
  fermer_au_clavier(f, premiere);
  EXPECT_TRUE(normal(premiere.fin(10s))) << premiere.erreurs();
  EXPECT_FALSE(fs::exists(socket_attendu()));
}

bool plein_ecran(const std::string& fenetre) {
  return commande("xprop -id " + fenetre + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}

TEST(Fenetre, QuitterParLeMenu) {
  Processus p({HOTE});
  const std::string f = fenetre_de(p);
  ASSERT_FALSE(f.empty());
  // Keys a text field uses stay the page's: the window neither hides nor minimises. F11,
  // handled after them, shows they have been dealt with.
  commande("xdotool windowactivate --sync " + f + " key --clearmodifiers ctrl+h ctrl+m F11");
  EXPECT_TRUE(attendre([&] { return plein_ecran(f); }));
  EXPECT_FALSE(cachee(f));
  commande("xdotool windowactivate --sync " + f + " key --clearmodifiers ctrl+q");
  EXPECT_TRUE(normal(p.fin(FIN_DEMANDEE)));
  EXPECT_FALSE(fs::exists(socket_attendu()));
}

TEST(Fenetre, SansAffichage) {
  Processus p({HOTE}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  const auto statut = p.fin(10s);
  ASSERT_TRUE(statut);
  EXPECT_FALSE(normal(statut));
  EXPECT_EQ(p.erreurs().rfind("L'app TILVER n'a pas pu démarrer: ", 0), 0u) << p.erreurs();
  EXPECT_FALSE(fs::exists(socket_attendu()));
}

// A loopback site answering the app API with CORS, as the test site does.
class SiteLocal {
 public:
  SiteLocal() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t t = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &t);
    port_ = ntohs(a.sin_port);
    listen(fd_, 4);
    fil_ = std::thread([this] { servir(); });
  }
  ~SiteLocal() {
    arret_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    fil_.join();
  }
  std::string adresse() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string origine_vue() const { return origine_; }

 private:
  void servir() {
    while (!arret_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string requete;
      char tampon[2048];
      while (requete.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(c, tampon, sizeof tampon);
        if (n <= 0) break;
        requete.append(tampon, static_cast<std::size_t>(n));
      }
      std::smatch m;
      if (std::regex_search(requete, m, std::regex("\r\n[Oo]rigin: ([^\r]*)"))) origine_ = m[1];
      const std::string corps = R"({"ok":true,"nom":"Site d'essai"})";
      const std::string reponse =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
          "Access-Control-Allow-Origin: " +
          (origine_.empty() ? "*" : origine_) + "\r\nContent-Length: " + std::to_string(corps.size()) +
          "\r\nConnection: close\r\n\r\n" + corps;
      (void)!write(c, reponse.data(), reponse.size());
      close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic_bool arret_{false};
  std::string origine_;
  std::thread fil_;
};

// One launch runs several scripts, each the body of an async function, under its name.
std::string composer(const std::vector<std::pair<std::string, std::string>>& parties) {
  std::string script = "const r = {};\n";
  for (const auto& [nom, texte] : parties) {
    script += "try { r." + nom + " = await (async () => {\n" + texte + "\n})(); } catch (e) { r." + nom +
              " = { exception: String(e) }; }\n";
  }
  return script + "return r;\n";
}

fs::path ecrire_script(const std::string& nom, const std::string& texte) {
  const fs::path chemin = fs::temp_directory_path() / ("tilver-" + nom + "-" + std::to_string(getpid()) + ".js");
  std::ofstream(chemin) << texte;
  return chemin;
}

std::string script(const char* nom) { return lire_fichier(SCRIPTS + "/" + nom); }

// First launch: what the scheme gives the page, the refusals, and a value kept in
// IndexedDB; second launch: the interface itself starts, and the value is still there.
TEST(Page, SchemaRefusInterfaceEtPersistance) {
  SiteLocal site;
  std::string preuve = script("preuve.js");
  preuve.replace(preuve.find("@SITE@"), 6, site.adresse());
  const fs::path premier = ecrire_script(
      "premier",
      composer({{"preuve", preuve}, {"persistance", script("persistance.js")}, {"refus", script("refus.js")}}));
  std::string ecrit;
  {
    Processus p({ESSAI}, essai(premier.string(), "essai/preuve.html"));
    const json tout = p.resultat();
    fs::remove(premier);
    ASSERT_TRUE(tout.is_object()) << p.sortie() << p.erreurs();

    const json& r = tout["preuve"];
    EXPECT_EQ(r.value("origine", ""), "tilver-app://localhost") << r.dump();
    EXPECT_EQ(r.value("securise", false), true);
    EXPECT_EQ(r.value("module", 0), 49);
    EXPECT_EQ(r.value("session", ""), "1");
    EXPECT_EQ(r.value("histoire", false), true);
    EXPECT_EQ(r.value("crypto", ""), "bonjour");
    EXPECT_EQ(r.value("idb", ""), "ecrit");
    EXPECT_EQ(r.value("verrous", ""), "tenu") << r.dump();
    EXPECT_EQ(r["fetch"], json({{"ok", true}, {"nom", "Site d'essai"}}));
    EXPECT_EQ(site.origine_vue(), "tilver-app://localhost");
    EXPECT_NE(r.value("agent", "").find("Linux"), std::string::npos);

    const json& refus = tout["refus"];
    EXPECT_EQ(refus["lecture"], json({{"erreur", "Command plugin:fs|read_file not allowed by ACL"}}));
    EXPECT_EQ(refus["fermer"], json({{"erreur", "Command plugin:window|close not allowed by ACL"}}));
    EXPECT_EQ(refus["quitter"], json({{"erreur", "Command plugin:app|exit not allowed by ACL"}}));
    EXPECT_EQ(refus["inconnue"], json({{"erreur", "Command maj_verifie not found"}}));
    EXPECT_EQ(refus["nonDisponible"], json({{"erreur", "not available"}}));
    EXPECT_EQ(refus["lien"], json({{"ok", nullptr}}));
    const json trop_profond = "Call arguments nested too deeply: more than 32 levels";
    EXPECT_EQ(refus["profond"], json::array({trop_profond, trop_profond, trop_profond})) << refus["profond"].dump();
    EXPECT_EQ(refus["canalBrut"], "undefined");
    EXPECT_EQ(refus["systeme"], "linux");
    EXPECT_EQ(refus["hoteFige"], "function");
    EXPECT_EQ(refus["fenetre"], true);
    EXPECT_EQ(refus["resteSurPlace"], true);

    ASSERT_TRUE(tout["persistance"].contains("ecrit")) << tout.dump();
    ecrit = tout["persistance"]["ecrit"];
    EXPECT_TRUE(normal(p.fin()));
  }
  // The page's data and cache are this person's alone.
  for (const char* racine : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const fs::path dossier = fs::path(std::getenv(racine)) / "com.tilver.application";
    EXPECT_TRUE(fs::is_directory(dossier)) << dossier;
    EXPECT_EQ(fs::status(dossier).permissions() & fs::perms::all, fs::perms::owner_all) << dossier;
  }

  const fs::path second = ecrire_script(
      "second", composer({{"interface", script("interface.js")}, {"persistance", script("persistance.js")}}));
  Processus p({ESSAI}, essai(second.string()));
  const json tout = p.resultat();
  fs::remove(second);
  ASSERT_TRUE(tout.is_object()) << p.sortie() << p.erreurs();
  const json& r = tout["interface"];
  EXPECT_EQ(r.value("demarree", false), true) << r.dump();
  EXPECT_EQ(r["erreurs"], json::array()) << r.dump();
  EXPECT_EQ(r.value("texte", "").find("Quelque chose n'a pas fonctionné"), std::string::npos);
  EXPECT_TRUE(r.value("bureau", false)) << r.dump();
  EXPECT_EQ(tout["persistance"].value("relu", ""), ecrit) << tout.dump();
  EXPECT_TRUE(normal(p.fin()));
}

TEST(Page, LiensProfondsDuLancementEtDesSuivants) {
  Processus p({ESSAI, "tilver://relier#un"}, essai(SCRIPTS + "/liens.js", "essai/preuve.html"));
  ASSERT_TRUE(p.attendre_texte("PRET-LIENS", 40s)) << p.erreurs();
  Processus seconde({ESSAI, "--autre", "tilver://relier#deux", "tilver://relier#trois"});
  EXPECT_TRUE(normal(seconde.fin(10s)));
  const json r = p.resultat();
  EXPECT_EQ(r["premier"], json({"tilver://relier#un"})) << r.dump();
  EXPECT_EQ(r["lot"], json({"tilver://relier#deux", "tilver://relier#trois"}));
  EXPECT_EQ(r["dernier"], r["lot"]);
  EXPECT_TRUE(normal(p.fin()));
}

namespace {

std::string appel_ouvrir(const std::string& adresse) {
  return commande(
      "gdbus call --session --dest com.tilver.application --object-path /com/tilver/application "
      "--method org.freedesktop.Application.Open \"['" +
      adresse + "']\" '@a{sv} {}' 2>&1");
}

std::string ligne_de_commande(pid_t pid) { return lire_fichier("/proc/" + std::to_string(pid) + "/cmdline"); }

// As xdg-open does where the desktop does not activate over the bus: a shell runs the
// host with the address and waits for it; the shell's command line holds the token until
// that host has handed the address over and ended. Whether it ended normally.
bool lance_par_un_shell(const std::string& jeton) {
  Processus lanceur({"/bin/sh", "-c", "'" + HOTE + "' 'tilver://relier#" + jeton + "'; exit 0"});
  return normal(lanceur.fin(30s));
}

}  // namespace

// A linking answer given as an argument leaves the command line at once; a launcher's
// address reaches the running host over the session bus.
TEST(Page, LiensHorsDeLaLigneDeCommandeEtParLeBus) {
  Processus p({ESSAI, "--autre", "tilver://relier#jeton-secret"}, essai(SCRIPTS + "/liens.js", "essai/preuve.html"));
  ASSERT_TRUE(p.attendre_texte("PRET-LIENS", 40s)) << p.erreurs();
  const std::string ligne = ligne_de_commande(p.pid());
  EXPECT_EQ(ligne.find("jeton-secret"), std::string::npos);
  EXPECT_NE(ligne.find("--autre"), std::string::npos);
  EXPECT_TRUE(lance_par_un_shell("jeton-du-shell"));
  EXPECT_EQ(ligne_de_commande(p.pid()).find("jeton-du-shell"), std::string::npos);
  const json r = p.resultat();
  EXPECT_EQ(r["premier"], json({"tilver://relier#jeton-secret"})) << r.dump();
  EXPECT_EQ(r["lot"], json({"tilver://relier#jeton-du-shell"}));
  EXPECT_TRUE(normal(p.fin()));
}

// No host runs: the bus starts one from its service file and hands it the address.
namespace {

// The bus service that starts the test build of the host, as the installed one starts the host;
// what that host prints goes to `sortie`. Removed with this object.
struct ServiceActivable {
  fs::path services = fs::path(std::getenv("XDG_DATA_HOME")) / "dbus-1" / "services";
  fs::path lanceur = services / "lancer-essai.sh";
  fs::path numero = services / "lancer-essai.pid";  // the host the bus started, once it has
  explicit ServiceActivable(const fs::path& sortie) {
    fs::create_directories(services);
    std::ofstream(lanceur) << "#!/bin/sh\necho $$ >'" << numero.string() << "'\n"
                           << "export TILVER_ESSAI_SCRIPT='" << SCRIPTS << "/lien-attendu.js' "
                           << "TILVER_ESSAI_FERMER=1 TILVER_ESSAI_PAGE=essai/preuve.html\nexec '" << ESSAI << "' >'"
                           << sortie.string() << "' 2>&1\n";
    fs::permissions(lanceur, fs::perms::owner_all);
    std::ofstream(services / "com.tilver.application.service")
        << "[D-BUS Service]\nName=com.tilver.application\nExec=" << lanceur.string() << "\n";
    recharger();
  }
  ~ServiceActivable() {
    fs::remove(services / "com.tilver.application.service");
    fs::remove(lanceur);
    fs::remove(numero);
    recharger();
  }
  std::vector<pid_t> hotes() const {
    const int n = std::atoi(lire_fichier(numero).c_str());
    return n > 0 ? std::vector<pid_t>{n} : std::vector<pid_t>{};
  }
  static void recharger() {
    commande(
        "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
        "--method org.freedesktop.DBus.ReloadConfig");
  }
};

}  // namespace

TEST(Page, LeBusDemarreLHote) {
  const fs::path sortie = fs::temp_directory_path() / ("tilver-active-" + std::to_string(getpid()) + ".out");
  const ServiceActivable service(sortie);

  EXPECT_EQ(appel_ouvrir("tilver://relier#active"), "()");
  std::string resultat;
  // The test page writes what it received; the host may take a while to start under load.
  const auto attendre_essai = [&] {
    EXPECT_TRUE(attendre(
        [&] {
          resultat = lire_fichier(sortie);
          return resultat.find("ESSAI ") != std::string::npos;
        },
        60s))
        << resultat;
  };
  attendre_essai();
  EXPECT_NE(resultat.find(R"(ESSAI ["tilver://relier#active"])"), std::string::npos) << resultat;
  // The activated host ends with its window, and gives the name back.
  const auto nom_libre = [] {
    return commande(
               "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
               "--method org.freedesktop.DBus.NameHasOwner com.tilver.application") == "(false,)";
  };
  EXPECT_TRUE(attendre(nom_libre));

  // Launched with the address by a shell: the bus starts the host with it. The launcher waits
  // only until that host holds its name (it reports one that never does, as a plain launch
  // would), which the host takes as soon as it holds its socket, long before its window; the
  // launch, its command line with it, ends then.
  fs::remove(sortie);
  const auto nom_tenu = [] {
    return commande(
               "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
               "--method org.freedesktop.DBus.NameHasOwner com.tilver.application") == "(true,)";
  };
  {
    const auto debut = std::chrono::steady_clock::now();
    Processus shell({"/bin/sh", "-c", "'" + HOTE + "' 'tilver://relier#jeton-active'; exit 0"});
    EXPECT_TRUE(normal(shell.fin(60s)));
    std::printf(
        "the shell's command line held the address %lld ms, until the host the bus started held its name\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut).count()));
    // ended before the host the bus started has done its work: that host holds its name, or is
    // writing what it received
    EXPECT_TRUE(nom_tenu() || !lire_fichier(sortie).empty());
  }
  attendre_essai();
  EXPECT_NE(resultat.find(R"(ESSAI ["tilver://relier#jeton-active"])"), std::string::npos) << resultat;
  EXPECT_TRUE(attendre(nom_libre));
  fs::remove(sortie);
}

namespace {

// A socket bound where the running instance's would be, its window up, that never answers: an
// instance stuck with the socket but without its bus name.
struct InstanceFigee {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  InstanceFigee() {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string chemin = socket_attendu();
    std::memcpy(a.sun_path, chemin.c_str(), chemin.size() + 1);
    fs::remove(chemin);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 8), 0);
    fs::permissions(chemin, fs::perms::owner_read | fs::perms::owner_write);
  }
  ~InstanceFigee() {
    close(fd);
    fs::remove(socket_attendu());
  }
};

// A file of a process this test started, read with plain calls: one that ends under the read
// gives what was read, never an exception.
std::string lire_du_processus(pid_t pid, const char* quoi) {
  std::string texte;
  const int fd = open(("/proc/" + std::to_string(pid) + "/" + quoi).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return texte;
  char tampon[4096];
  for (ssize_t n; (n = read(fd, tampon, sizeof tampon)) > 0;) texte.append(tampon, static_cast<std::size_t>(n));
  close(fd);
  return texte;
}

// Whether a command line holds the text at some moment until the launch ends: the launch's, once
// the launcher has become the host (the launcher wipes its own as it starts), and those of the
// other processes this test started, which `autres` names. No other process is read.
bool ligne_tenue_pendant(Processus& p, const std::string& texte, const std::function<std::vector<pid_t>()>& autres) {
  const fs::path lanceur = fs::canonical(HOTE);
  bool vue = false;
  while (!p.fin(0ms)) {
    std::vector<pid_t> lus = autres();
    lus.push_back(p.pid());  // not reaped yet: its number is still its own
    for (const pid_t pid : lus) {
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == lanceur) continue;
      if (lire_du_processus(pid, "cmdline").find(texte) != std::string::npos) vue = true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return vue;
}

}  // namespace

// The bus starts a host while another one holds the socket, stuck before it took its bus name:
// the launcher waits, reports it as a plain launch does, and the address stays out of every
// command line meanwhile, including the host the launcher becomes.
TEST(Page, LanceurSignaleUnHoteQuiNePrendPasSonNom) {
  const fs::path sortie = fs::temp_directory_path() / ("tilver-fige-" + std::to_string(getpid()) + ".out");
  const ServiceActivable service(sortie);
  const InstanceFigee figee;
  Processus lanceur({HOTE, "tilver://relier#jeton-fige"});
  EXPECT_FALSE(ligne_tenue_pendant(lanceur, "jeton-fige", [&service] { return service.hotes(); }))
      << "a command line held the token";
  const auto statut = lanceur.fin(0ms);
  ASSERT_TRUE(statut);
  EXPECT_TRUE(WIFEXITED(*statut) && WEXITSTATUS(*statut) == 1) << lanceur.erreurs();
  EXPECT_NE(lanceur.erreurs().find("L'app TILVER est déjà ouverte mais ne répond pas"), std::string::npos)
      << lanceur.erreurs();
  fs::remove(sortie);
}

// With no bus to take it, the launcher becomes the host, which hands the address to the running
// instance: the address never stands in its command line.
TEST(Page, LanceurSansBusRemetHorsDeLaLigne) {
  Processus p({ESSAI}, essai(SCRIPTS + "/liens.js", "essai/preuve.html"));
  ASSERT_TRUE(p.attendre_texte("PRET-LIENS", 40s)) << p.erreurs();
  Processus lanceur({HOTE, "tilver://relier#jeton-sans-bus"}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nulle/part"}});
  EXPECT_FALSE(ligne_tenue_pendant(lanceur, "jeton-sans-bus", [&p] { return std::vector<pid_t>{p.pid()}; }))
      << "a command line held the token";
  EXPECT_TRUE(normal(lanceur.fin(0ms))) << lanceur.erreurs();
  const json r = p.resultat();
  EXPECT_EQ(r["lot"], json({"tilver://relier#jeton-sans-bus"})) << r.dump();
  EXPECT_TRUE(normal(p.fin()));
}

// Only the page's own code reaches the bridge: setters planted by page script see no key,
// a same-origin frame finds neither the handler nor the bridge, and the handler itself
// refuses calls without this launch's key.
TEST(Page, PontDansSonPropreMonde) {
  {
    Processus p({ESSAI}, essai(SCRIPTS + "/isolement.js", "essai/preuve.html"));
    const json r = p.resultat();
    ASSERT_TRUE(r.is_object()) << p.sortie() << p.erreurs();
    EXPECT_EQ(r["lien"], json({{"ok", nullptr}})) << r.dump();
    EXPECT_TRUE(r["octets"].contains("erreur")) << r.dump();
    EXPECT_EQ(r["cleVue"], false);
    EXPECT_EQ(r["canalBrut"], "undefined");
    EXPECT_EQ(r["cadre"], json({{"canal", "undefined"}, {"pont", "undefined"}}));
    EXPECT_EQ(r["apres"], json({{"ok", nullptr}}));
    EXPECT_EQ(r["reponduAuCadre"], false);
    EXPECT_TRUE(normal(p.fin()));
  }
  auto env = essai(SCRIPTS + "/cles.js", "essai/preuve.html");
  env["TILVER_ESSAI_MONDE"] = "tilver-pont";
  Processus p({ESSAI}, env);
  const json r = p.resultat();
  EXPECT_EQ(r["faussecle"], json({{"ok", false}, {"erreur", "Invalid invoke key"}})) << p.sortie() << p.erreurs();
  EXPECT_EQ(r["sanscle"], json({{"ok", false}, {"erreur", "Invalid invoke key"}}));
  EXPECT_EQ(r["illisible"], json({{"ok", false}, {"erreur", "Malformed call"}}));
  EXPECT_EQ(r["ensuite"], json({{"ok", false}, {"erreur", "Invalid invoke key"}}));
  EXPECT_TRUE(normal(p.fin()));
  // The refusal is logged, without the key.
  EXPECT_NE(p.erreurs().find("wrong invoke key"), std::string::npos);
  EXPECT_EQ(p.erreurs().find("00000000000000000000"), std::string::npos);
}

namespace {

// The host's descendant processes, by name.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t racine) {
  std::map<pid_t, std::pair<pid_t, std::string>> tous;  // pid → parent, name
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string nom = e.path().filename();
    if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = lire_fichier(e.path() / "stat");
    const auto ouvre = stat.find('('), ferme = stat.rfind(')');
    if (ouvre == std::string::npos || ferme == std::string::npos) continue;
    const pid_t parent = std::atoi(stat.c_str() + ferme + 4);
    tous[std::stoi(nom)] = {parent, stat.substr(ouvre + 1, ferme - ouvre - 1)};
  }
  std::vector<std::pair<pid_t, std::string>> sous;
  for (const auto& [pid, pn] : tous) {
    for (pid_t p = pn.first; p > 1 && tous.contains(p); p = tous[p].first) {
      if (p == racine) {
        sous.emplace_back(pid, pn.second);
        break;
      }
    }
  }
  return sous;
}

}  // namespace

// The page's process runs in WebKit's sandbox: its own mount namespace, under bubblewrap.
TEST(Fenetre, ContenuDansLeBacASable) {
  Processus p({HOTE});
  ASSERT_FALSE(fenetre_de(p).empty()) << p.erreurs();
  pid_t web = 0;
  bool sous_bwrap = false;
  ASSERT_TRUE(p.attendre_que(
      [&] {
        for (const auto& [pid, nom] : descendants(p.pid())) {
          if (nom == "bwrap") sous_bwrap = true;
          if (nom.rfind("WebKitWebProces", 0) == 0) web = pid;
        }
        return web != 0;
      },
      15s, "its page's process"))
      << p.erreurs();
  EXPECT_TRUE(sous_bwrap);
  const auto espace = [](pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", ec).string();
  };
  EXPECT_NE(espace(web), espace(getpid()));
  EXPECT_FALSE(espace(web).empty());
}

namespace {

pid_t processus_web(pid_t hote, pid_t sauf = 0) {
  for (const auto& [pid, nom] : descendants(hote))
    if (nom.rfind("WebKitWebProces", 0) == 0 && pid != sauf) return pid;
  return 0;
}

bool dit(const Processus& p, const std::string& ligne) { return p.erreurs().find(ligne) != std::string::npos; }

}  // namespace

// The page's process ends: the page comes back; it ends again within a minute: the
// window says so, and its button (reached with the keyboard alone) reloads the page.
TEST(Fenetre, PageArreteeRechargeePuisSignalee) {
  Processus p({ESSAI});
  const auto chargements = [&] {
    const std::string s = p.sortie() + p.erreurs();
    std::size_t n = 0;
    for (auto i = s.find("PAGE-ESSAI-CHARGEE"); i != std::string::npos; i = s.find("PAGE-ESSAI-CHARGEE", i + 1)) ++n;
    return n;
  };
  const std::string f = fenetre_de(p);
  ASSERT_FALSE(f.empty()) << p.erreurs();
  // Killed once the page runs in it (a process killed while it starts ends WebKit itself).
  ASSERT_TRUE(p.attendre_que([&] { return chargements() == 1; }, 60s, "its page")) << p.sortie() << p.erreurs();
  const pid_t web = processus_web(p.pid());
  ASSERT_NE(web, 0);
  kill(web, SIGKILL);
  EXPECT_TRUE(p.attendre_que([&] { return dit(p, "reloading the page\n") && chargements() == 2; }, 60s, "the reload"))
      << p.erreurs();
  const pid_t suivant = processus_web(p.pid(), web);
  ASSERT_NE(suivant, 0);
  kill(suivant, SIGKILL);
  EXPECT_TRUE(p.attendre_texte("showing the notice", 15s)) << p.erreurs();
  EXPECT_EQ(processus_web(p.pid(), suivant), 0);  // nothing behind the notice until the person asks

  commande("xdotool windowactivate --sync " + f + " key --clearmodifiers Return");
  EXPECT_TRUE(p.attendre_que([&] { return dit(p, "at the person's request") && chargements() == 3; }, 60s,
                             "the reload asked for"))
      << p.erreurs();
  commande("xdotool windowactivate --sync " + f + " key --clearmodifiers ctrl+q");
  EXPECT_TRUE(normal(p.fin(FIN_DEMANDEE)));
}

// SIGTERM ends the host wherever it is: just started, holding the single-instance socket,
// showing its window, with its page running.
TEST(Fenetre, FinApresSigtermAChaqueEtape) {
  // Before its handlers exist the signal's own default ends it (the next launch takes
  // the socket left behind); from the window on, it also removes the socket.
  const struct {
    const char* moment;
    std::function<bool(const Processus&)> atteint;
    bool socket_retire;
  } cas[] = {
      {"au lancement", [](const Processus&) { return true; }, false},
      {"socket pris", [](const Processus&) { return fs::exists(socket_attendu()); }, false},
      {"fenetre visible", [](const Processus& p) { return !fenetre_de(p).empty(); }, true},
      {"page en cours", [](const Processus& p) { return processus_web(p.pid()) != 0; }, true},
  };
  for (const auto& c : cas) {
    fs::remove(socket_attendu());
    Processus p({HOTE});
    ASSERT_TRUE(p.attendre_que([&] { return c.atteint(p); }, 60s, c.moment)) << c.moment;
    kill(p.pid(), SIGTERM);
    EXPECT_TRUE(p.fin(FIN_DEMANDEE)) << c.moment << p.erreurs();
    if (c.socket_retire) EXPECT_FALSE(fs::exists(socket_attendu())) << c.moment;
  }
}

// A later launch with no display hands its arguments over; one that finds the running
// instance stuck says so, by either route, instead of ending as if handed over.
TEST(Fenetre, SecondeSansAffichageOuPremiereFigee) {
  Processus premiere({HOTE});
  const std::string f = fenetre_de(premiere);
  ASSERT_FALSE(f.empty()) << premiere.erreurs();
  commande("xdotool windowminimize --sync " + f);
  ASSERT_TRUE(attendre([&] { return cachee(f); }, 3s));
  const std::map<std::string, std::optional<std::string>> sans_affichage{{"DISPLAY", std::nullopt},
                                                                         {"WAYLAND_DISPLAY", std::nullopt}};
  Processus sans({HOTE}, sans_affichage);
  EXPECT_TRUE(normal(sans.fin(10s))) << sans.erreurs();
  EXPECT_TRUE(attendre([&] { return !cachee(f); }, 5s));

  kill(premiere.pid(), SIGSTOP);
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
  } cas[] = {
      {{HOTE}, {}},
      {{HOTE, "tilver://relier#figee"}, {}},
      {{HOTE}, sans_affichage},
      {{HOTE, "tilver://relier#figee"}, sans_affichage},
  };
  for (const auto& c : cas) {
    Processus seconde(c.args, c.env);
    const auto statut = seconde.fin(10s);
    ASSERT_TRUE(statut) << c.args.size() << c.env.size();
    EXPECT_TRUE(WIFEXITED(*statut) && WEXITSTATUS(*statut) == 1) << c.args.size() << c.env.size();
    EXPECT_NE(seconde.erreurs().find("L'app TILVER est déjà ouverte mais ne répond pas"), std::string::npos)
        << seconde.erreurs();
  }
  kill(premiere.pid(), SIGCONT);
  commande("xdotool windowactivate --sync " + f + " key --clearmodifiers ctrl+q");
  EXPECT_TRUE(normal(premiere.fin(10s)));
}

namespace {

// Waits until every launch but one has ended, each with status 0: the one left, the running
// instance, or none.
Processus* seul_restant(const std::vector<std::unique_ptr<Processus>>& lancements) {
  std::vector<Processus*> restants;
  attendre(
      [&] {
        restants.clear();
        for (const auto& p : lancements)
          if (!p->fin(0ms)) restants.push_back(p.get());
        return restants.size() <= 1;
      },
      60s);
  if (restants.size() != 1) return nullptr;
  for (const auto& p : lancements)
    if (p.get() != restants[0]) EXPECT_TRUE(normal(p->fin(0ms))) << p->erreurs();
  return restants[0];
}

}  // namespace

// Twenty launches at once, each with an address, while none has its window yet: one becomes the
// running instance with the only window, every other one hands its address over and ends with
// status 0, and the page receives every address.
TEST(Fenetre, VingtLancementsPendantLeDemarrage) {
  constexpr int kNombre = 20;
  std::string texte = script("liens-attendus.js");
  for (auto i = texte.find("@NOMBRE@"); i != std::string::npos; i = texte.find("@NOMBRE@"))
    texte.replace(i, 8, std::to_string(kNombre));
  const fs::path chemin = ecrire_script("vingt", texte);
  std::vector<std::unique_ptr<Processus>> lancements;
  std::vector<std::string> attendus;
  for (int i = 0; i < kNombre; ++i) {
    attendus.push_back("tilver://relier#lancement-" + std::to_string(100 + i));
    lancements.push_back(std::make_unique<Processus>(std::vector<std::string>{ESSAI, attendus.back()},
                                                     essai(chemin.string(), "essai/preuve.html", false)));
  }
  std::sort(attendus.begin(), attendus.end());
  // All but the running one end, each having handed its address over.
  Processus* principale = seul_restant(lancements);
  ASSERT_NE(principale, nullptr);
  const json r = principale->resultat();
  EXPECT_EQ(r, json(attendus)) << principale->erreurs();
  // One window only, however many launches there were.
  EXPECT_FALSE(fenetre_de(*principale).empty());
  EXPECT_EQ(commande("xdotool search --onlyvisible --name '^TILVER$' 2>/dev/null | wc -l"), "1");
  kill(principale->pid(), SIGTERM);
  EXPECT_TRUE(normal(principale->fin()));
  fs::remove(chemin);
}

namespace {

// Eight addresses of 122 KiB each, the batch of one launch, each ending with its route and number.
std::vector<std::string> liens_longs(const std::string& route, int nombre) {
  std::vector<std::string> liens;
  for (int i = 0; i < nombre; ++i) {
    const std::string fin = "-" + route.substr(0, 3) + std::to_string(i);
    const std::string debut = "tilver://relier#";
    liens.push_back(debut + std::string(122 * 1024 - debut.size() - fin.size(), 'a') + fin);
  }
  return liens;
}

// What the page keeps of a batch (lots.js): each address's length and its end.
json empreintes(const std::vector<std::string>& liens) {
  json e = json::array();
  for (const std::string& l : liens) e.push_back(std::to_string(l.size()) + ":" + l.substr(l.size() - 8));
  return e;
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Whatever the route, a launch's batch of long addresses reaches the page whole and in order, or,
// over the bound, is refused with words and nothing of it is opened. Neither is an address that a
// launch, told that the instance does not answer, gave up on: not even once it wakes.
TEST(Page, LiensLongsEntiersOuRefusesJamaisEnRetard) {
  Processus p({ESSAI}, essai(SCRIPTS + "/lots.js", "essai/preuve.html", false));
  ASSERT_TRUE(p.attendre_texte("PRET-LIENS", 40s)) << p.erreurs();
  const std::map<std::string, std::optional<std::string>> sans_bus{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nulle/part"}};
  const struct {
    std::string route;
    std::string programme;
    std::map<std::string, std::optional<std::string>> env;
  } routes[] = {
      {"bus", HOTE, {}},            // the launcher's Open
      {"socket", ESSAI, {}},        // a host's message to the running one
      {"fichier", HOTE, sans_bus},  // the launcher becomes a host, its addresses in a file
  };
  json attendus = json::array();
  for (const auto& r : routes) {
    Processus entier(plus({r.programme}, liens_longs(r.route, 8)), r.env);
    EXPECT_TRUE(normal(entier.fin())) << r.route << entier.erreurs();
    attendus.push_back(empreintes(liens_longs(r.route, 8)));
    Processus trop(plus({r.programme}, liens_longs(r.route + "-trop", 9)), r.env);
    const auto statut = trop.fin();
    EXPECT_TRUE(statut && WIFEXITED(*statut) && WEXITSTATUS(*statut) == 1) << r.route;
    EXPECT_NE(trop.erreurs().find("L'app TILVER n'a rien ouvert : les liens donnés dépassent 1 Mo"), std::string::npos)
        << r.route << trop.erreurs();
  }
  // Stuck: both routes say so; once it wakes, neither address is opened behind the person's back.
  kill(p.pid(), SIGSTOP);
  for (const std::string& programme : {HOTE, ESSAI}) {
    Processus abandon({programme, "tilver://relier#abandon"});
    const auto statut = abandon.fin();
    EXPECT_TRUE(statut && WIFEXITED(*statut) && WEXITSTATUS(*statut) == 1) << programme;
    EXPECT_NE(abandon.erreurs().find("L'app TILVER est déjà ouverte mais ne répond pas"), std::string::npos)
        << abandon.erreurs();
  }
  kill(p.pid(), SIGCONT);
  Processus fin({ESSAI, "tilver://fin"});
  EXPECT_TRUE(normal(fin.fin()));
  attendus.push_back(empreintes({"tilver://fin"}));
  const json r = p.resultat(90s);
  EXPECT_EQ(r, attendus) << r.dump().substr(0, 2000);
  kill(p.pid(), SIGTERM);
  EXPECT_TRUE(p.fin());
}

// A runtime folder that cannot hold the guard (no file can be made in it, root included) does not
// turn it off: five launches at once give one window, the guard in this user's own folder.
TEST(Fenetre, DossierDExecutionQuiNePeutTenirLaGarde) {
  std::vector<std::unique_ptr<Processus>> lancements;
  for (int i = 0; i < 5; ++i)
    lancements.push_back(
        std::make_unique<Processus>(std::vector<std::string>{HOTE},
                                    std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", "/proc"}}));
  Processus* principale = seul_restant(lancements);
  ASSERT_NE(principale, nullptr);
  ASSERT_FALSE(fenetre_de(*principale).empty()) << principale->erreurs();
  EXPECT_EQ(commande("xdotool search --onlyvisible --name '^TILVER$' 2>/dev/null | wc -l"), "1");
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_CACHE_HOME")) / "com.tilver.application" /
                         "com_tilver_application_si.sock"));
  kill(principale->pid(), SIGTERM);
  EXPECT_TRUE(normal(principale->fin()));
}

namespace {

// The script `nom` with each mark replaced by its value.
fs::path script_rempli(const char* nom, const std::vector<std::pair<std::string, std::string>>& valeurs) {
  std::string texte = script(nom);
  for (const auto& [marque, valeur] : valeurs) {
    for (auto p = texte.find(marque); p != std::string::npos; p = texte.find(marque, p + valeur.size()))
      texte.replace(p, marque.size(), valeur);
  }
  return ecrire_script(nom, texte);
}

// Seconds the two long runs below keep going (TILVER_ESSAI_DUREE, for runs beside busy cores);
// unset, each makes its count, as CI runs them.
int duree_longue() {
  const char* d = std::getenv("TILVER_ESSAI_DUREE");
  return d != nullptr ? std::atoi(d) : 0;
}

// The count a run makes: CI's short one, or the variable's (50000 answers for the long run).
int compte(const char* variable, int defaut) {
  const char* n = std::getenv(variable);
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : defaut;
}

// The launch's deep link: an ordinary 200-byte one.
std::string lien_de_200() {
  const std::string debut = "tilver://relier#";
  return debut + std::string(200 - debut.size(), 'z');
}

// A long run's script: its count under `marque`, the seconds it keeps going and the launch's link.
fs::path script_long(const char* nom, const std::string& marque, int compte, int duree) {
  return script_rempli(nom, {{marque, std::to_string(compte)},
                             {"@DUREE@", std::to_string(duree * 1000)},
                             {"@LIEN@", json(lien_de_200()).dump()}});
}

bool page_arretee(const Processus& p) { return p.erreurs().find("the page's process ended") != std::string::npos; }

// The result, or nothing as soon as the page's process or the window's has ended.
json resultat_sauf_arret(Processus& p, std::chrono::seconds delai) {
  const bool vu = p.attendre_que(
      [&] {
        return page_arretee(p) || p.sortie().find("\nESSAI ") != std::string::npos ||
               p.sortie().rfind("ESSAI ", 0) == 0;
      },
      delai, "its result");
  return vu && !page_arretee(p) ? p.resultat(5s) : json();
}

}  // namespace

// The runtime folder cannot hold the guard, and the cache and data folders are links the person made
// to folders of their own (data moved to another disk): ten launches, each with a link, give one
// window, which receives every link. Links to folders others may write in are refused: with no
// folder left for the guard, a launch opens no window and says why.
TEST(Fenetre, DossiersParDesLiensDeLaPersonne) {
  constexpr int kNombre = 10;
  const fs::path racine = fs::temp_directory_path() / ("tilver-liens-" + std::to_string(getpid()));
  const auto poser_liens = [&](fs::perms mode) {
    fs::remove_all(racine);
    for (const char* d : {"cache", "donnees"}) {
      fs::create_directories(racine / "disque" / d);
      fs::permissions(racine / "disque" / d, mode);
      fs::create_directories(racine / d);
      fs::create_directory_symlink(racine / "disque" / d, racine / d / "com.tilver.application");
    }
  };
  const auto env_liens = [&](std::map<std::string, std::optional<std::string>> env) {
    env["XDG_RUNTIME_DIR"] = "/proc";
    env["XDG_CACHE_HOME"] = (racine / "cache").string();
    env["XDG_DATA_HOME"] = (racine / "donnees").string();
    return env;
  };
  poser_liens(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const fs::path chemin = script_rempli("liens-attendus.js", {{"@NOMBRE@", std::to_string(kNombre)}});
  std::vector<std::unique_ptr<Processus>> lancements;
  std::vector<std::string> attendus;
  for (int i = 0; i < kNombre; ++i) {
    attendus.push_back("tilver://relier#par-lien-" + std::to_string(i));
    lancements.push_back(std::make_unique<Processus>(std::vector<std::string>{ESSAI, attendus.back()},
                                                     env_liens(essai(chemin.string(), "essai/preuve.html", false))));
  }
  std::sort(attendus.begin(), attendus.end());
  Processus* principale = seul_restant(lancements);
  ASSERT_NE(principale, nullptr);
  EXPECT_EQ(principale->resultat(), json(attendus)) << principale->erreurs();
  EXPECT_FALSE(fenetre_de(*principale).empty());
  EXPECT_EQ(commande("xdotool search --onlyvisible --name '^TILVER$' 2>/dev/null | wc -l"), "1");
  EXPECT_TRUE(fs::exists(racine / "disque" / "cache" / "com_tilver_application_si.sock"));
  kill(principale->pid(), SIGTERM);
  EXPECT_TRUE(normal(principale->fin()));
  fs::remove(chemin);

  poser_liens(fs::perms::owner_all | fs::perms::group_all);
  Processus refusee({ESSAI}, env_liens({}));
  const auto statut = refusee.fin();
  EXPECT_TRUE(statut && WIFEXITED(*statut) && WEXITSTATUS(*statut) == 1) << refusee.erreurs();
  EXPECT_EQ(refusee.erreurs(),
            "L'app TILVER ne s'est pas ouverte : aucun de vos dossiers ne peut recevoir le verrou qui empêche deux "
            "fenêtres d'écrire vos données en même temps. Vérifiez que ce dossier est à vous et que vous seul "
            "pouvez y écrire : " +
                (racine / "donnees" / "com.tilver.application").string() + "\n");
  EXPECT_TRUE(fs::is_empty(racine / "disque" / "donnees"));
  fs::remove_all(racine);
}

// A window process that dies while a test waits for its result is seen at once, however long the
// test would have waited: the test fails then, saying how it ended.
TEST(Page, FenetreMorteVueAussitot) {
  const fs::path chemin = ecrire_script("sans-fin", "await new Promise(() => {});");
  Processus p({ESSAI}, essai(chemin.string(), "essai/preuve.html"));
  ASSERT_FALSE(fenetre_de(p).empty()) << p.erreurs();
  kill(p.pid(), SIGKILL);
  EXPECT_NONFATAL_FAILURE(p.resultat(std::chrono::hours(1)),
                          "the window process was killed by signal 9 (Killed) while the test waited for its result");
  fs::remove(chemin);
}

// Answers that carry texts, thousands back to back (TILVER_ESSAI_REPONSES=50000 for the long run),
// 4 to 16 on their way, refusals among them and a reload in the middle: the window's processes
// survive them all, and every call is answered with its own whole text.
TEST(Page, ReponsesEnTexteSansFin) {
  const int duree = duree_longue();
  const int total = compte("TILVER_ESSAI_REPONSES", 4000);
  const fs::path chemin = script_long("reponses.js", "@TOTAL@", total, duree);
  auto env = essai(chemin.string(), "essai/preuve.html");
  env["TILVER_ESSAI_CHAQUE_CHARGEMENT"] = "1";
  Processus p({ESSAI, lien_de_200()}, env);
  const json r = resultat_sauf_arret(p, std::chrono::seconds(duree + 600));
  ASSERT_TRUE(r.is_object()) << p.sortie().substr(0, 4000) << p.erreurs().substr(0, 4000);
  std::printf("answers: %s\n", r.dump().c_str());
  EXPECT_GE(r["appels"].get<int>(), duree > 0 ? 1000 : total);
  EXPECT_EQ(r["justes"], r["appels"]) << r.dump();
  EXPECT_EQ(r["sansReponse"], 0);
  EXPECT_EQ(r["faux"], json::array());
  EXPECT_EQ(r["chargements"], 2);
  EXPECT_GT(r["refus"].get<int>(), 0);
  EXPECT_GE(r["plusLong"].get<int>(), (1 << 20) - 600);
  EXPECT_FALSE(page_arretee(p)) << p.erreurs();
  EXPECT_TRUE(normal(p.fin(30s))) << p.erreurs().substr(0, 4000);
  fs::remove(chemin);
}

// A seeded fuzz of refused pieces among good ones (TILVER_ESSAI_ECRITURES writes, 40 unset), and
// small calls between them: every message is answered within its deadline, a whole write as
// written (its file holds every byte), every refusal with its text, and the window's processes
// survive.
TEST(Page, MorceauxRefusesParmiLesBons) {
  const int duree = duree_longue();
  const int ecritures = compte("TILVER_ESSAI_ECRITURES", 40);
  const fs::path chemin = script_long("morceaux-refuses.js", "@ECRITURES@", ecritures, duree);
  auto env = essai(chemin.string(), "essai/preuve.html");
  Processus p({ESSAI, lien_de_200()}, env);
  const json r = resultat_sauf_arret(p, std::chrono::seconds(duree + 600));
  ASSERT_TRUE(r.is_object()) << p.sortie().substr(0, 4000) << p.erreurs().substr(0, 4000);
  std::printf("pieces: %s\n", json({{"messages", r["messages"]},
                                    {"ecritures", r["ecritures"]},
                                    {"refus", r["refus"]},
                                    {"ms", r["ms"]},
                                    {"formes", r["formes"]},
                                    {"ecrits", r["ecrits"].size()}})
                                  .dump()
                                  .c_str());
  EXPECT_EQ(r["sansReponse"], json::array()) << r["sansReponse"].dump();
  EXPECT_EQ(r["faux"], json::array()) << r["faux"].dump();
  EXPECT_GT(r["refus"].get<int>(), 0);
  EXPECT_GE(r["ecritures"].get<int>(), duree > 0 ? 50 : ecritures);
  const fs::path dossier = fs::path(std::getenv("HOME")) / "Documents" / "TILVER" / "Morceaux";
  ASSERT_GT(r["ecrits"].size(), 0u);
  for (const auto& e : r["ecrits"]) {
    const std::string nom = e[0];
    const int k = e[1];
    const std::size_t taille = e[2];
    const std::string octets = lire_fichier(dossier / nom);
    ASSERT_EQ(octets.size(), taille) << nom;
    bool juste = true;
    for (std::size_t j = 0; j < taille && juste; ++j)
      juste = static_cast<unsigned char>(octets[j]) == ((j * 31 + static_cast<std::size_t>(k)) & 255);
    EXPECT_TRUE(juste) << nom;
  }
  fs::remove_all(dossier);
  EXPECT_FALSE(page_arretee(p)) << p.erreurs();
  EXPECT_TRUE(normal(p.fin(30s))) << p.erreurs().substr(0, 4000);
  fs::remove(chemin);
}
