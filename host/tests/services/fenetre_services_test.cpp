// The page services in the real window (run by tests/sous-x.sh: private X server and session bus):
// notifications reach a stub server, addresses a stub handler, files land below Documents/TILVER,
// and linking completes through a "tilver://relier" launch.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string lire(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <class F>
bool attendre(F condition, std::chrono::milliseconds delai = 20s) {
  const auto fin = std::chrono::steady_clock::now() + delai;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

fs::path scratch() {
  static const fs::path p = [] {
    std::string modele = (fs::temp_directory_path() / "tilver-fenetre-services-XXXXXX").string();
    return fs::path(mkdtemp(modele.data()));
  }();
  return p;
}

// A child whose standard output goes to a file; killed when it goes out of scope.
struct Enfant {
  pid_t pid = -1;
  fs::path sortie;
  fs::path erreurs;  // its standard error, when kept (else it is the test's)
  Enfant(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
         bool garder_erreurs = false) {
    static int n = 0;
    sortie = scratch() / ("sortie-" + std::to_string(++n));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (garder_erreurs) {
      erreurs = sortie.string() + ".err";
      posix_spawn_file_actions_addopen(&actions, 2, erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (!env.count(v.substr(0, v.find('=')))) envs.push_back(v);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> a, e;
    std::vector<std::string> copie = argv;
    for (auto& s : copie) a.push_back(s.data());
    for (auto& s : envs) e.push_back(s.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Enfant() {
    if (pid > 0 && !statut && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGTERM);
      if (!attendre([&] { return waitpid(pid, nullptr, WNOHANG) != 0; }, 3s)) kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string lignes() const { return lire(sortie); }
  // Whether it still runs; its wait status is kept once it has ended.
  bool en_vie() {
    int s = 0;
    if (!statut && pid > 0 && waitpid(pid, &s, WNOHANG) == pid) statut = s;
    return !statut;
  }
  std::optional<int> statut;
  // The line "ESSAI <json>" of the host's test build (none once it has ended without it).
  json resultat(std::chrono::milliseconds delai = 40s) {
    json r;
    attendre(
        [&] {
          const bool fini = !en_vie();  // before reading: all it wrote is there then
          auto s = lignes();
          auto i = s.find("ESSAI ");
          if (i == std::string::npos || s.find('\n', i) == std::string::npos) return fini;
          r = json::parse(s.substr(i + 6, s.find('\n', i) - i - 6), nullptr, false);
          return true;
        },
        delai);
    return r;
  }
};

// The stub default handler for web, mail and telephone addresses: records the address and, for the
// linking page, plays the browser: follows it and opens the address it sends back.
void installer_gestionnaire(const fs::path& journal) {
  const fs::path donnees = std::getenv("XDG_DATA_HOME");
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(donnees / "applications");
  fs::create_directories(config);
  const fs::path script = scratch() / "navigateur.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << journal.string() << "'\n"
                        << "case \"$1\" in *'/app/relier?'*)\n"
                        << "  retour=$(curl -s -o /dev/null -w '%{redirect_url}' \"$1\")\n"
                        << "  exec '" << TILVER_EXECUTABLE_ESSAI << "' \"$retour\";;\nesac\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(donnees / "applications/essai-navigateur.desktop")
      << "[Desktop Entry]\nType=Application\nName=Navigateur d'essai\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                          << "x-scheme-handler/https=essai-navigateur.desktop\n"
                                          << "x-scheme-handler/http=essai-navigateur.desktop\n"
                                          << "x-scheme-handler/mailto=essai-navigateur.desktop\n"
                                          << "x-scheme-handler/tel=essai-navigateur.desktop\n";
}

std::vector<std::string> lignes_de(const fs::path& p) {
  std::vector<std::string> ls;
  std::istringstream s(lire(p));
  for (std::string l; std::getline(s, l);) ls.push_back(l);
  return ls;
}

std::map<std::string, std::string> essai(const fs::path& script) {
  return {{"TILVER_ESSAI_SCRIPT", script.string()}, {"TILVER_ESSAI_FERMER", "1"}};
}

}  // namespace

TEST(FenetreServices, NotificationsAdressesEtFichiers) {
  const fs::path notifs = scratch() / "notifications.jsonl";
  const fs::path ouvertes = scratch() / "ouvertes.txt";
  installer_gestionnaire(ouvertes);
  Enfant serveur({TILVER_SERVEUR_NOTIFICATIONS, notifs.string()});
  ASSERT_TRUE(attendre([&] { return serveur.lignes().find("pret") != std::string::npos; }, 10s));

  Enfant hote({TILVER_EXECUTABLE_ESSAI}, essai(fs::path(TILVER_SCRIPTS_SERVICES) / "services.js"));
  const json r = hote.resultat();
  ASSERT_TRUE(r.is_object()) << hote.lignes();
  EXPECT_EQ(r["permission"], "granted");
  EXPECT_EQ(r["demande"], "granted");
  EXPECT_EQ(r["permissionApres"], "granted");
  EXPECT_EQ(r["notify"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["ouvrir"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["refus"], json({{"erreur", "Not allowed to open url http://127.0.0.1:1@example.org/"}}));
  EXPECT_EQ(r["resteSurPlace"], true);
  EXPECT_EQ(r["chemin"], "Documents/TILVER/Notes vocales/note- 1.txt") << r.dump();
  const fs::path documents = fs::path(std::getenv("HOME")) / "Documents";
  EXPECT_EQ(r["dehors"], json({{"erreur", "forbidden path: " + documents.string() + "/note.txt"}}));
  EXPECT_EQ(r["remonter"], json({{"erreur", "cannot traverse directory, rewrite the path without the use of `../`"}}));
  EXPECT_EQ(lire(documents / "TILVER/Notes vocales/note- 1.txt"), "bonjour");
  EXPECT_FALSE(fs::exists(documents / "note.txt"));
  EXPECT_EQ(r["grand"], json({{"ok", nullptr}}));
  const std::string grande = lire(documents / "TILVER/Notes vocales/grande.webm");
  ASSERT_EQ(grande.size(), 1u << 20);
  for (const std::size_t i : {std::size_t{0}, std::size_t{250}, std::size_t{251}, grande.size() - 1})
    EXPECT_EQ(static_cast<unsigned char>(grande[i]), i % 251) << i;

  ASSERT_TRUE(attendre([&] { return lignes_de(notifs).size() >= 2; }));
  // Each notification is sent from its own background task: their order may vary.
  auto ns = lignes_de(notifs);
  std::sort(ns.begin(), ns.end(), [](const std::string& a, const std::string& b) {
    return json::parse(a).value("titre", "") > json::parse(b).value("titre", "");
  });
  const json premiere = json::parse(ns[0]), seconde = json::parse(ns[1]);
  EXPECT_EQ(premiere["titre"], "Titre <i>page</i>");
  EXPECT_EQ(premiere["corps"], "Corps &lt;b&gt;gras&lt;/b&gt; &amp; co");
  EXPECT_EQ(premiere["app"], "TILVER");
  EXPECT_EQ(premiere["desktop-entry"], "com.tilver.application");
  EXPECT_EQ(seconde["titre"], "Direct");

  ASSERT_TRUE(attendre([&] { return lignes_de(ouvertes).size() >= 2; }));
  auto adresses = lignes_de(ouvertes);
  std::sort(adresses.begin(), adresses.end());
  EXPECT_EQ(adresses, (std::vector<std::string>{"https://exemple.org/clic", "https://exemple.org/page"}));
}

TEST(FenetreServices, NoteVocaleCopieeDansDocuments) {
  Enfant hote({TILVER_EXECUTABLE_ESSAI}, essai(fs::path(TILVER_SCRIPTS_SERVICES) / "vocal.js"));
  const json r = hote.resultat();
  ASSERT_TRUE(r.is_object()) << hote.lignes();
  ASSERT_FALSE(r.contains("erreur")) << r.dump();
  EXPECT_EQ(r["peut"], true);
  EXPECT_EQ(r["pistes"], json({"ended"}));
  ASSERT_EQ(r["notes"].size(), 2u);
  const fs::path documents = fs::path(std::getenv("HOME")) / "Documents";
  std::vector<std::string> chemins;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string chemin = r["notes"][i]["fichier"];
    chemins.push_back(chemin);
    // "Documents/TILVER/Notes vocales/Note vocale YYYY-MM-DD HHhMM[ (2)].m4a": the recording is mp4 here.
    ASSERT_EQ(chemin.rfind("Documents/TILVER/Notes vocales/Note vocale ", 0), 0u) << chemin;
    EXPECT_EQ(chemin.substr(chemin.size() - 4), ".m4a") << chemin;
    const fs::path fichier = documents / chemin.substr(std::string("Documents/").size());
    ASSERT_TRUE(fs::is_regular_file(fichier)) << fichier;
    // The copy is the sound as kept, readable without the app.
    std::string garde;
    for (int o : r["octets"][i]) garde.push_back(static_cast<char>(o));
    EXPECT_EQ(lire(fichier), garde) << fichier;
  }
  EXPECT_GT(r["octets"][0].size(), 100u);
  EXPECT_EQ(chemins[1], chemins[0].substr(0, chemins[0].size() - 4) + " (2).m4a");
  EXPECT_EQ(r["liste"].size(), 2u);
}

TEST(FenetreServices, NotificationDEssaiDesReglages) {
  const fs::path notifs = scratch() / "notifications-essai.jsonl";
  Enfant serveur({TILVER_SERVEUR_NOTIFICATIONS, notifs.string()});
  ASSERT_TRUE(attendre([&] { return serveur.lignes().find("pret") != std::string::npos; }, 10s));

  // The host sends a notification in the background: its window closes only once the server has it.
  Enfant hote({TILVER_EXECUTABLE_ESSAI}, essai(fs::path(TILVER_SCRIPTS_SERVICES) / "essai-notification.js"));
  ASSERT_TRUE(attendre([&] { return !lignes_de(notifs).empty(); }, 40s)) << hote.lignes();
  Enfant fin({TILVER_EXECUTABLE_ESSAI, "tilver://essai-fin"});
  const json r = hote.resultat();
  ASSERT_TRUE(r.is_object()) << hote.lignes();
  EXPECT_EQ(r["ecran"], "notifications");
  EXPECT_EQ(r["toast"], "Notification d'essai envoyée.");
  EXPECT_EQ(r["fin"], true);
  const json n = json::parse(lignes_de(notifs)[0]);
  EXPECT_EQ(n["titre"], "Essai de l'app TILVER");
  EXPECT_EQ(n["corps"], "Les notifications arrivent bien sur cet appareil.");
  EXPECT_EQ(n["app"], "TILVER");
}

TEST(FenetreServices, ReliureParLeLienProfond) {
  const fs::path ouvertes = scratch() / "ouvertes-reliure.txt";
  installer_gestionnaire(ouvertes);
  Enfant site({"node", TILVER_SITE_ESSAI});
  json adresses;
  ASSERT_TRUE(attendre(
      [&] {
        adresses = json::parse(site.lignes(), nullptr, false);
        return adresses.is_object();
      },
      10s));
  std::string script = lire(fs::path(TILVER_SCRIPTS_SERVICES) / "reliure.js");
  for (const auto& [motif, valeur] :
       {std::pair<std::string, std::string>{"@GESTION@", adresses["gestion"]}, {"@ORIGINE@", adresses["origine"]}})
    for (auto i = script.find(motif); i != std::string::npos; i = script.find(motif))
      script.replace(i, motif.size(), valeur);
  const fs::path chemin = scratch() / "reliure.js";
  std::ofstream(chemin) << script;

  Enfant hote({TILVER_EXECUTABLE_ESSAI}, essai(chemin));
  const json r = hote.resultat();
  ASSERT_TRUE(r.is_object()) << hote.lignes();
  EXPECT_EQ(r.value("espace", json()), json({{"site", adresses["origine"]}, {"nom", "Atelier Hôte"}})) << r.dump();
  const auto ouverts = lignes_de(ouvertes);
  ASSERT_EQ(ouverts.size(), 1u);
  EXPECT_EQ(
      ouverts[0].rfind(adresses["gestion"].get<std::string>() + "/app/relier?retour=tilver%3A%2F%2Frelier&etat=", 0),
      0u);
}

namespace {

// The process's peak resident memory, in KiB ("VmHWM" of its status).
long pic_memoire_kio(pid_t pid) {
  std::istringstream s(lire("/proc/" + std::to_string(pid) + "/status"));
  for (std::string l; std::getline(s, l);)
    if (l.rfind("VmHWM:", 0) == 0) return std::stol(l.substr(6));
  return -1;
}

}  // namespace

// A 64 MiB write goes in bounded pieces, off the main thread: the host stays under 300 MB, and a
// plain call beside it waits at most 200 ms more than the same call alone on this machine, or
// less than half the write on a machine too busy for that bound (a write carried whole held such
// a call for seconds, about all of the write, every time).
TEST(FenetreServices, GrandeEcritureEnMorceaux) {
  auto env = essai(fs::path(TILVER_SCRIPTS_SERVICES) / "grande-ecriture.js");
  env["TILVER_ESSAI_FERMER"] = "0";  // still there to be measured once it answers
  Enfant hote({TILVER_EXECUTABLE_ESSAI}, env);
  const json r = hote.resultat();
  ASSERT_TRUE(r.is_object()) << hote.lignes();
  ASSERT_TRUE(r["ecritures"].is_array() && !r["ecritures"].empty()) << r.dump();
  const long pic = pic_memoire_kio(hote.pid);
  const long seul = r.value("seulPire", 0L);
  for (const json& e : r["ecritures"])
    std::printf(
        "64 MiB write: %s ms, round trips beside it: %s, median %s ms, 90th percentile %s ms, worst %s ms (alone: "
        "median %s ms, worst %ld ms)\n",
        e["duree"].dump().c_str(), e["tours"].dump().c_str(), e["median"].dump().c_str(), e["p90"].dump().c_str(),
        e["pire"].dump().c_str(), r["seulMedian"].dump().c_str(), seul);
  std::printf("host peak over the writes: %ld KiB\n", pic);
  const json& derniere = r["ecritures"].back();
  EXPECT_EQ(derniere["ecrit"], json({{"ok", nullptr}})) << r.dump();
  EXPECT_GT(pic, 0);
  EXPECT_LT(pic * 1024, 300'000'000L);
  EXPECT_GE(derniere.value("tours", 0), 3) << r.dump();
  const double pire = derniere.value("pire", 1e9);
  EXPECT_TRUE(pire < 200 + seul || 2 * pire < derniere.value("duree", 0.0)) << r.dump();
  const fs::path fichier = fs::path(std::getenv("HOME")) / "Documents/TILVER/Notes vocales/longue.webm";
  ASSERT_EQ(fs::file_size(fichier), 64u << 20);
  std::ifstream f(fichier, std::ios::binary);
  std::string debut(8192, '\0');
  f.read(debut.data(), 8192);
  EXPECT_EQ(static_cast<int>(debut[4096]), 1);
  f.seekg(-1, std::ios::end);
  EXPECT_EQ(f.get(), 7);
}

// A burst of calls from the page far beyond the bridge's lane, a write in pieces among them: each
// call is answered, done or refused at once saying the host is busy, none ended without an answer,
// and the write's pieces, bounded apart from the calls, all go through.
TEST(FenetreServices, RafaleAuDelaDeLaVoie) {
  Enfant hote({TILVER_EXECUTABLE_ESSAI}, essai(fs::path(TILVER_SCRIPTS_SERVICES) / "rafale.js"));
  const json r = hote.resultat();
  ASSERT_TRUE(r.is_object()) << hote.lignes();
  EXPECT_EQ(r["ecriture"], "ok null") << r.dump();
  int total = 0;
  for (const auto& [issue, n] : r["issues"].items()) {
    EXPECT_TRUE(issue == "ok true" ||
                issue == "The host is busy: its bridge lane has too many calls waiting; try again shortly")
        << issue << " (" << n << ")";
    total += n.get<int>();
  }
  EXPECT_EQ(total, 3000);
  EXPECT_EQ(fs::file_size(fs::path(std::getenv("HOME")) / "Documents/TILVER/Rafale/rafale.bin"), 1u << 20);
}

// Writes framed every wrong way, the stopped ones answered only once the host gives them up: long
// after WebKit has let go of the JS context of the messages they came with (it keeps one 10 s once
// the page is silent), and the last two after the page that asked has gone (reloaded). The host
// neither uses nor releases such a context: it stays up, answers the page, and ends as asked. The
// engine's allocator hands every freed block to the system's, which overwrites it at once (Malloc,
// MALLOC_PERTURB_): a context used or released after WebKit let it go crashes every run, not some.
TEST(FenetreServices, ReponsesTardivesSansPlantage) {
  constexpr auto DELAI = 12s;  // the writes' wait for their next piece, past WebKit's 10 s
  auto env = essai(fs::path(TILVER_SCRIPTS_SERVICES) / "ecritures-tardives.js");
  env["TILVER_ESSAI_FERMER"] = "0";
  env["TILVER_ESSAI_DELAI_MORCEAU"] = std::to_string(std::chrono::milliseconds(DELAI).count());
  env["Malloc"] = "1";
  env["MALLOC_PERTURB_"] = "165";
  Enfant hote({TILVER_EXECUTABLE_ESSAI}, env, true);
  const json r = hote.resultat(2 * DELAI + 40s);
  ASSERT_TRUE(r.is_object()) << "status " << hote.statut.value_or(-1) << "\n" << hote.lignes();
  const std::string arretee = "the page stopped sending the file's bytes";
  EXPECT_EQ(r["issues"],
            json({"allongee: the page sent more bytes than the 1991 it announced",
                  "allongee: the page sent more bytes than the 3052 it announced", "arretee: " + arretee,
                  "arretee: " + arretee, "arretee: " + arretee, "arretee: " + arretee,
                  "coupee: the page's bytes ended before the 1913 it announced",
                  "coupee: the page's bytes ended before the 2937 it announced", "entiere: ok", "entiere: ok",
                  "invalide: " + arretee, "invalide: " + arretee, "trop grand: " + arretee}))
      << r.dump();
  EXPECT_EQ(r["apres"], true);
  // The page loads again while two writes wait; their answers come for no one.
  const auto chargements = [&] {
    const std::string e = lire(hote.erreurs);
    std::size_t n = 0;
    for (auto i = e.find("PAGE-ESSAI-CHARGEE"); i != std::string::npos; i = e.find("PAGE-ESSAI-CHARGEE", i + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(attendre([&] { return chargements() == 2; })) << lire(hote.erreurs);
  EXPECT_FALSE(attendre([&] { return !hote.en_vie(); }, DELAI + 3s)) << "status " << *hote.statut;
  kill(hote.pid, SIGTERM);
  ASSERT_TRUE(attendre([&] { return !hote.en_vie(); }, 5s));
  EXPECT_TRUE(WIFEXITED(*hote.statut) && WEXITSTATUS(*hote.statut) == 0) << *hote.statut;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int r = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return r;
}
