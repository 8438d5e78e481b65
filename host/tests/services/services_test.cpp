/*
 * Drives the page services through the dispatcher without a window, and compares the exact text of
 * each answer with what really happened on disk, in the log of a stub opener and on a private
 * D-Bus session. One scratch home, put in the environment before main, serves the whole process,
 * so what one test leaves in Documents or in the log is still there for the next. Each test that
 * calls commands builds its own dispatcher, whose answers come from other threads and are turned
 * into plain strings. The notification tests also start a bus and a stub server, which must be up
 * before anything is sent. The last tests feed writes piece by piece and measure how long they
 * wait.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "fichiers.hpp"
#include "flux.hpp"
#include "hote.hpp"
#include "plateforme.hpp"
#include "taches.hpp"
#include "voies_essai.hpp"

// Handed to the spawned bus and server, so they see the variables that setenv has changed by then.
extern char** environ;

namespace tilver {
void installer_services(Hote& hote);
}

using namespace tilver;
namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, which lets attendre_lignes poll a log that nobody has
// written yet.
std::string lire(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A scratch home with Documents and a stub default handler for every address scheme the opener admits.
struct Bac {
  fs::path racine;
  fs::path documents;
  fs::path ouvertes;
  Bac() {
    // mkdtemp writes the final name over the X's, so it needs a string it may change.
    std::string modele = (fs::temp_directory_path() / "tilver-services-XXXXXX").string();
    racine = mkdtemp(modele.data());
    documents = racine / "Documents";
    ouvertes = racine / "ouvertes.txt";
    fs::create_directories(documents);
    fs::create_directories(racine / "donnees/applications");
    fs::create_directories(racine / "config");
    auto script = racine / "ouvrir.sh";
    // One line is appended for each address opened, which lets a test compare the log with the
    // list it sent.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << ouvertes.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(racine / "donnees/applications/essai-ouvreur.desktop")
        << "[Desktop Entry]\nType=Application\nName=Essai\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
    std::ofstream(racine / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=essai-ouvreur.desktop\nx-scheme-handler/http=essai-ouvreur."
           "desktop\nx-scheme-handler/mailto=essai-ouvreur.desktop\nx-scheme-handler/tel=essai-ouvreur.desktop\n";
    setenv("HOME", racine.c_str(), 1);
    setenv("XDG_DATA_HOME", (racine / "donnees").c_str(), 1);
    // The system data folders are replaced as well, so the machine's own browser or mail program
    // cannot be picked instead of the stub.
    setenv("XDG_DATA_DIRS", (racine / "donnees").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (racine / "config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    // GLib learns the Documents folder from this file in the config folder.
    std::ofstream(racine / "config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
  }
  ~Bac() {
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(racine, ec);
  }
};

// Set before anything reads the environment (GLib caches the folders at first use).
Bac& bac() {
  static Bac b;
  return b;
}
// Read by nobody: its initialiser runs bac() before main, and so before the first test can make
// GLib read the environment.
const bool bac_pret = (bac(), true);

// The host's dispatcher with the page services installed, as the window calls it.
struct Services {
  // Declaration order matters here: commandes is built from contexte.permissions, and hote from
  // the four members above it. Members are destroyed in reverse, so hote goes before what it was
  // given.
  Contexte contexte = construire_contexte();
  Aiguilleur commandes{contexte.permissions};
  LiensProfonds liens;
  std::vector<std::string> scripts;
  Hote hote{contexte, commandes, liens, scripts, [](const std::string&, const nlohmann::json&) {}};
  Services() { installer_services(hote); }
  // The commands' tasks end before the dispatcher and the context they run with.
  ~Services() { essai::voies_au_repos(); }

  // Sends one command and blocks until its answer. A success comes back as JSON text, so a null
  // result reads "null" and a string keeps its quotes ("\"granted\""); a failure reads "erreur: "
  // followed by its message. The default caller is the one the permission table admits: another
  // window name, or false as its second field, is refused.
  std::string appeler(const std::string& commande, nlohmann::json args, std::string corps = {},
                      std::map<std::string, std::string> entetes = {}, Appelant appelant = {"principale", true, true}) {
    // Services answer from threads of their own: wait for the one answer.
    auto issue = std::make_shared<std::promise<std::string>>();
    // The empty last field means no body in pieces: the bytes, if there are some, are already
    // whole in corps.
    Appel a{commande, std::move(args), std::move(corps), std::move(entetes), appelant, {}, {}};
    commandes.traiter(std::move(a), Reponse([issue](Resultat<nlohmann::json> r) {
                        // The callback shares ownership of the promise, because appeler may return
                        // while set_value is still finishing on the answering thread. A second
                        // answer to the same call would throw here.
                        issue->set_value(r ? r.valeur().dump() : "erreur: " + r.erreur());
                      }));
    return issue->get_future().get();
  }
  // With baseDir 6 the expected texts place a relative path below Documents: "Autre" is reported
  // as Documents followed by "/Autre".
  std::string mkdir(const std::string& chemin, nlohmann::json options = {{"baseDir", 6}, {"recursive", true}}) {
    return appeler("plugin:fs|mkdir", {{"path", chemin}, {"options", options}});
  }
  std::string existe(const std::string& chemin) {
    return appeler("plugin:fs|exists", {{"path", chemin}, {"options", {{"baseDir", 6}}}});
  }
  // A write carries its path and options as headers, the path percent-encoded, and leaves the body
  // to the raw bytes; mkdir and exists take theirs as JSON arguments.
  std::string ecrire(const std::string& chemin_encode, const std::string& octets,
                     const std::string& options = R"({"baseDir":6})") {
    return appeler("plugin:fs|write_file", nlohmann::json::object(), octets,
                   {{"path", chemin_encode}, {"options", options}});
  }
};

// Tries 500 times, 10 ms apart, so about five seconds. It may return more than n lines, but on a
// timeout it returns none, not the few it found, so callers should check the size before indexing.
std::vector<std::string> attendre_lignes(const fs::path& p, std::size_t n) {
  for (int i = 0; i < 500; ++i) {
    std::vector<std::string> lignes;
    std::istringstream s(lire(p));
    for (std::string l; std::getline(s, l);) lignes.push_back(l);
    if (lignes.size() >= n) return lignes;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace

TEST(Fichiers, DossiersSousTilverSeulement) {
  Services s;
  const std::string docs = bac().documents.string();
  EXPECT_EQ(s.mkdir("TILVER/Notes vocales"), "null");
  EXPECT_TRUE(fs::is_directory(bac().documents / "TILVER/Notes vocales"));
  struct Cas {
    std::string chemin;
    nlohmann::json options;
    std::string attendu;
  };
  // "TILVERS" shows that the folder name is compared whole and not as a prefix, and the empty path
  // that Documents itself is out of reach. An absolute path needs no baseDir if it lies below
  // TILVER. With baseDir 11 the path is refused as given, without a folder in front.
  const Cas cas[] = {
      {"TILVER", {{"baseDir", 6}, {"recursive", true}}, "null"},
      {"TILVER/Notes vocales", {{"baseDir", 6}, {"recursive", true}}, "null"},  // already there
      {"Autre", {{"baseDir", 6}, {"recursive", true}}, "erreur: forbidden path: " + docs + "/Autre"},
      {"", {{"baseDir", 6}, {"recursive", true}}, "erreur: forbidden path: " + docs + "/"},
      {"TILVERS", {{"baseDir", 6}, {"recursive", true}}, "erreur: forbidden path: " + docs + "/TILVERS"},
      {"TILVER/../Autre",
       {{"baseDir", 6}, {"recursive", true}},
       "erreur: cannot traverse directory, rewrite the path without the use of `../`"},
      {"/etc/TILVER", {{"baseDir", 6}, {"recursive", true}}, "erreur: forbidden path: /etc/TILVER"},
      {docs + "/TILVER/absolu", {{"recursive", true}}, "null"},
      {"TILVER/x", {{"baseDir", 11}, {"recursive", true}}, "erreur: forbidden path: TILVER/x"},
      {"TILVER/a/b",
       {{"baseDir", 6}, {"recursive", false}},
       "erreur: failed to create directory at path: " + docs +
           "/TILVER/a/b with error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cas) EXPECT_EQ(s.mkdir(c.chemin, c.options), c.attendu) << c.chemin;
  // The refusal has to come before the folder is made, not after.
  EXPECT_FALSE(fs::exists(bac().documents / "Autre"));

  // A link planted below TILVER does not lead outside.
  auto dehors = bac().racine / "dehors";
  // The folder outside really exists, so following the link would succeed and create x in it;
  // ENOTDIR shows that the link itself was taken as something other than a folder.
  fs::create_directories(dehors);
  fs::create_directory_symlink(dehors, bac().documents / "TILVER/lien");
  EXPECT_EQ(s.mkdir("TILVER/lien/x"), "erreur: failed to create directory at path: " + docs +
                                          "/TILVER/lien/x with error: Not a directory (os error 20)");
  EXPECT_FALSE(fs::exists(dehors / "x"));
}

TEST(Fichiers, EcritureSousTilverSeulement) {
  Services s;
  const std::string docs = bac().documents.string();
  ASSERT_EQ(s.mkdir("TILVER/Notes vocales"), "null");
  EXPECT_EQ(s.ecrire("TILVER%2FNotes%20vocales%2Fnote.webm", "premier contenu plus long"), "null");
  // Shorter than the first content, so leftovers of the longer one would show. The explicit length
  // 7 keeps the final zero byte in the string, which proves that the write goes by size and does
  // not stop at a zero.
  EXPECT_EQ(s.ecrire("TILVER%2FNotes%20vocales%2Fnote.webm", std::string("second\0", 7)), "null");
  EXPECT_EQ(lire(bac().documents / "TILVER/Notes vocales/note.webm"), std::string("second\0", 7));

  struct Cas {
    std::string chemin;
    std::string attendu;
  };
  // Both spellings of the parent folder, "%2F..%2F" and "%2E%2E", are caught, so the check runs on
  // the decoded path. A decoded zero byte would cut the name short in a system call; that path is
  // refused and quoted still encoded.
  const Cas cas[] = {
      {"note.txt", "erreur: forbidden path: " + docs + "/note.txt"},
      {"TILVER", "erreur: forbidden path: " + docs + "/TILVER"},
      {"TILVER%2F..%2Fnote.txt", "erreur: cannot traverse directory, rewrite the path without the use of `../`"},
      {"TILVER/%2E%2E/note.txt", "erreur: cannot traverse directory, rewrite the path without the use of `../`"},
      {"TILVER%2Fabsent%2Fnote.txt", "erreur: failed to open file at path: " + docs +
                                         "/TILVER/absent/note.txt with error: No such file or directory (os error 2)"},
      {"TILVER%2Fnul%00.txt", "erreur: forbidden path: TILVER%2Fnul%00.txt"},
  };
  for (const auto& c : cas) EXPECT_EQ(s.ecrire(c.chemin, "x"), c.attendu) << c.chemin;
  EXPECT_FALSE(fs::exists(bac().documents / "note.txt"));

  // Here the link stands in the place of the file itself. The write must fail with ELOOP and leave
  // the content behind the link as it was.
  auto cible = bac().racine / "cible.txt";
  std::ofstream(cible) << "intact";
  fs::create_symlink(cible, bac().documents / "TILVER/piege.txt");
  EXPECT_EQ(s.ecrire("TILVER%2Fpiege.txt", "x"),
            "erreur: failed to open file at path: " + docs +
                "/TILVER/piege.txt with error: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(lire(cible), "intact");

  // A pipe or a folder in the file's place is refused at once; nothing is left beside the target.
  ASSERT_EQ(mkfifo((bac().documents / "TILVER/tube").c_str(), 0600), 0);
  // A plain open of a pipe for writing waits for a reader, and there is none here: if the file
  // type check were lost, this call could hang instead of failing.
  EXPECT_EQ(s.ecrire("TILVER%2Ftube", "x"),
            "erreur: failed to open file at path: " + docs + "/TILVER/tube with error: not a regular file");
  EXPECT_EQ(s.ecrire("TILVER%2FNotes%20vocales", "x"),
            "erreur: failed to open file at path: " + docs +
                "/TILVER/Notes vocales with error: Is a directory (os error 21)");
  // Another name of the same file keeps its content: the write replaces the name, not the file.
  auto partage = bac().racine / "partage.txt";
  std::ofstream(partage) << "intact";
  fs::create_hard_link(partage, bac().documents / "TILVER/dur.txt");
  EXPECT_EQ(s.ecrire("TILVER%2Fdur.txt", "nouveau"), "null");
  EXPECT_EQ(lire(partage), "intact");
  EXPECT_EQ(lire(bac().documents / "TILVER/dur.txt"), "nouveau");
  // The writes go through a temporary name containing ".tilver-" beside the target; after the
  // successes and refusals above, none may remain in this folder.
  for (const auto& e : fs::directory_iterator(bac().documents / "TILVER"))
    EXPECT_EQ(e.path().filename().string().find(".tilver-"), std::string::npos) << e.path();
}

// Whatever the page sends, the call gets a text and the host goes on.
TEST(Services, ArgumentsMalFormesRefuses) {
  Services s;
  struct Cas {
    const char* commande;
    nlohmann::json args;
    std::string attendu;
  };
  // Empty braces give a JSON null, which is reported as a missing field just like an array.
  // Options that are not an object ("texte") are not an error in themselves: they count as absent,
  // so the relative path has no base folder and is forbidden.
  const Cas cas[] = {
      {"plugin:fs|mkdir",
       {{"path", "TILVER"}, {"options", {{"baseDir", 6}, {"recursive", "oui"}}}},
       "erreur: invalid args `options.recursive`: expected a boolean"},
      {"plugin:fs|mkdir", {{"path", 3}}, "erreur: invalid args: `path` has the wrong type"},
      {"plugin:fs|mkdir", nlohmann::json::array({1, 2}), "erreur: invalid args: missing field `path`"},
      {"plugin:fs|mkdir", {{"path", "TILVER"}, {"options", "texte"}}, "erreur: forbidden path: TILVER"},
      {"plugin:opener|open_url", {}, "erreur: invalid args: missing field `url`"},
      {"plugin:opener|open_url", {{"url", {{"a", 1}}}}, "erreur: invalid args: `url` has the wrong type"},
      {"plugin:notification|notify", {{"options", 5}}, "erreur: invalid args: `options` has the wrong type"},
      {"plugin:notification|notify", {{"options", {{"body", "b"}}}}, "erreur: invalid args: missing field `title`"},
      {"plugin:notification|notify", nullptr, "erreur: invalid args: missing field `options`"},
  };
  for (const auto& c : cas) EXPECT_EQ(s.appeler(c.commande, c.args), c.attendu) << c.args.dump();
  EXPECT_EQ(s.appeler("plugin:notification|is_permission_granted", {}), "true");
}

TEST(Fichiers, ExistenceSousTilverSeulement) {
  Services s;
  const std::string docs = bac().documents.string();
  ASSERT_EQ(s.mkdir("TILVER/Notes vocales"), "null");
  ASSERT_EQ(s.ecrire("TILVER%2FNotes%20vocales%2Fpresente.webm", "x"), "null");
  auto dehors = bac().racine / "ailleurs";
  fs::create_directories(dehors);
  // This file does exist, so the "false" expected for it below can only come from not following
  // the link.
  std::ofstream(dehors / "secret.txt") << "x";
  fs::create_directory_symlink(dehors, bac().documents / "TILVER/vers-ailleurs");
  struct Cas {
    std::string chemin;
    std::string attendu;
  };
  // The link itself is inside TILVER and answers true, while what lies behind it answers false,
  // the same as an absent file. A missing parent folder is also a plain false; errors are kept for
  // paths out of bounds.
  const Cas cas[] = {
      {"TILVER", "true"},
      {"TILVER/Notes vocales/presente.webm", "true"},
      {"TILVER/Notes vocales/absente.webm", "false"},
      {"TILVER/absent/note.webm", "false"},
      {"TILVER/vers-ailleurs", "true"},
      {"TILVER/vers-ailleurs/secret.txt", "false"},
      {"Autre.txt", "erreur: forbidden path: " + docs + "/Autre.txt"},
      {"TILVER/../Autre", "erreur: cannot traverse directory, rewrite the path without the use of `../`"},
  };
  for (const auto& c : cas) EXPECT_EQ(s.existe(c.chemin), c.attendu) << c.chemin;
}

TEST(Services, TableDePermissionsAvantLesPortees) {
  Services s;
  // The path is one that the folder rules would accept, so the ACL text shows that the command was
  // turned down by its name, before its path was looked at.
  EXPECT_EQ(s.appeler("plugin:fs|read_file", {{"path", "TILVER/a"}}),
            "erreur: Command plugin:fs|read_file not allowed by ACL");
  EXPECT_EQ(s.appeler("plugin:fs|remove", {{"path", "TILVER/a"}}),
            "erreur: Command plugin:fs|remove not allowed by ACL");
  EXPECT_EQ(s.appeler("plugin:opener|open_path", {{"path", "/"}}),
            "erreur: Command plugin:opener|open_path not allowed by ACL");
  // Another window, or a page not of the embedded interface, reaches no service.
  EXPECT_EQ(s.appeler("plugin:fs|mkdir", {{"path", "TILVER"}}, {}, {}, {"autre", true, true}),
            "erreur: Command plugin:fs|mkdir not allowed by ACL");
  EXPECT_EQ(s.appeler("plugin:opener|open_url", {{"url", "https://exemple.org/"}}, {}, {}, {"principale", false, true}),
            "erreur: Command plugin:opener|open_url not allowed by ACL");
  EXPECT_EQ(s.appeler("plugin:notification|is_permission_granted", {}), "true");
  EXPECT_EQ(s.appeler("plugin:notification|request_permission", {}), "\"granted\"");
  // The list starts empty, so both scripts were added while the host was built and the services
  // installed.
  EXPECT_EQ(s.scripts.size(), 2u);
}

TEST(Services, OuvreurSelonLesMotifs) {
  Services s;
  const char* admises[] = {"https://exemple.org/chemin?q=1", "http://127.0.0.1:8080/", "http://localhost:3000/x",
                           "mailto:contact@exemple.org", "tel:+33123456789"};
  const char* refusees[] = {"http://exemple.org/",
                            "http://127.0.0.1:1@example.org/",
                            "http://localhost/",
                            "http://localhost:abc/",
                            "http://127.0.0.1.exemple.org:80/",
                            "file:///etc/passwd",
                            "sms:+33123",
                            "javascript:alert(1)",
                            "",
                            "https://exemple.org/ espace"};
  // The refused addresses go first: had one been opened all the same, its line would most likely
  // be in the log by the time the admitted ones are, and break the equality below.
  for (const char* u : refusees)
    EXPECT_EQ(s.appeler("plugin:opener|open_url", {{"url", u}}), std::string("erreur: Not allowed to open url ") + u)
        << u;
  for (const char* u : admises) EXPECT_EQ(s.appeler("plugin:opener|open_url", {{"url", u}}), "null") << u;
  auto ouvertes = attendre_lignes(bac().ouvertes, std::size(admises));
  // Each address starts a script of its own, and these may write in another order than the calls.
  // The log belongs to the whole process, so the comparison also needs that no earlier test opened
  // an address.
  std::sort(ouvertes.begin(), ouvertes.end());
  std::vector<std::string> attendues(std::begin(admises), std::end(admises));
  std::sort(attendues.begin(), attendues.end());
  EXPECT_EQ(ouvertes, attendues);
}

namespace {

// A private session bus with the stub notification server on it, for this process.
struct BusEssai {
  // Zero means not started, which the destructor uses to skip a child that was never launched.
  pid_t bus = 0, serveur = 0;
  fs::path journal = bac().racine / "notifications.jsonl";

  // The steps depend on each other: start the bus, wait for its socket, publish its address, then
  // start the server, which inherits that address. If the bus cannot be started, the server is not
  // tried.
  explicit BusEssai(const char* option = nullptr) {
    const auto adresse_bus = bac().racine / "bus";
    std::string adresse = "unix:path=" + adresse_bus.string();
    std::string config = "--session";
    std::string adr = "--address=" + adresse;
    // With --nofork the daemon stays the direct child, so the pid kept here is the one to signal
    // and wait for.
    char* argv_bus[] = {const_cast<char*>("dbus-daemon"), config.data(), adr.data(), const_cast<char*>("--nofork"),
                        nullptr};
    if (posix_spawnp(&bus, "dbus-daemon", nullptr, nullptr, argv_bus, environ) != 0) return;
    // Up to about five seconds for the socket to appear; a client started earlier would find
    // nothing to connect to.
    for (int i = 0; i < 500 && !fs::exists(adresse_bus); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("DBUS_SESSION_BUS_ADDRESS", adresse.c_str(), 1);
    std::string j = journal.string();
    std::vector<char*> argv_serveur{const_cast<char*>(TILVER_SERVEUR_NOTIFICATIONS), j.data()};
    if (option != nullptr) argv_serveur.push_back(const_cast<char*>(option));
    argv_serveur.push_back(nullptr);
    posix_spawn(&serveur, TILVER_SERVEUR_NOTIFICATIONS, nullptr, nullptr, argv_serveur.data(), environ);
  }
  ~BusEssai() {
    // The server is stopped and waited for before the bus it is connected to; waiting also keeps
    // ended children from staying as zombies.
    for (const pid_t p : {serveur, bus}) {
      if (p <= 0) continue;
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
  }
  // Whether the server holds its name, within a few seconds.
  bool pret() const {
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (c == nullptr) return false;
    bool tenu = false;
    for (int i = 0; i < 300 && !tenu; ++i) {
      // The question goes to the bus itself and not to the notification server, so it also works
      // with the mute one, which would never answer.
      GVariant* r =
          g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      // GVariant stores a gboolean, which has the size of an int: the address of a C++ bool would
      // be overrun.
      gboolean b = FALSE;
      if (r != nullptr) {
        g_variant_get(r, "(b)", &b);
        g_variant_unref(r);
      }
      tenu = b;
      if (!tenu) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_object_unref(c);
    return tenu;
  }
};

}  // namespace

TEST(Notifications, ArriventAuServeurEnTexteBrut) {
  BusEssai bus;
  ASSERT_TRUE(bus.pret());
  tilver::plateforme::Notification n{"Urgent <b>Espace</b>", "Réunion à 10h <a href=\"https://x\">lien</a> & suite"};
  // Sent directly and finished before the page's notification below, so the two lines of the log
  // have a known order.
  ASSERT_TRUE(tilver::plateforme::notifier(n, "TILVER", "com.tilver.application"));
  Services s;
  EXPECT_EQ(s.appeler("plugin:notification|notify", {{"options", {{"title", "Deuxième"}, {"body", "corps"}}}}), "null");
  // Read before the burst starts, so that lignes holds these two notifications and not some of the
  // thousands that follow.
  auto lignes = attendre_lignes(bus.journal, 2);

  // A page that sends thousands at once: each call is answered at once, they wait their turn on
  // the notifications' one thread, and no thread is started per call.
  const auto fils = [] { return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()); };
  // Each entry of /proc/self/task is one thread of this process; the count is taken after a first
  // notification, when the thread that sends them may already exist.
  const auto avant = fils();
  constexpr int kNombre = 3000;
  std::atomic_int repondues{0}, nulles{0};
  std::promise<void> toutes;
  for (int i = 0; i < kNombre; ++i) {
    Appel a{"plugin:notification|notify",
            {{"options", {{"title", "N" + std::to_string(i)}}}},
            {},
            {},
            {"principale", true, true},
            {},
            {}};
    // nulles is raised before repondues, so when the last answer fulfils the promise the count of
    // successes is complete. The locals are captured by reference, so the test must not go on
    // without that last answer.
    s.commandes.traiter(std::move(a), Reponse([&](Resultat<nlohmann::json> r) {
                          if (r && r.valeur().is_null()) ++nulles;
                          if (++repondues == kNombre) toutes.set_value();
                        }));
  }
  // Measured right after the last call was handed over. Two more threads are tolerated for the
  // process's other work, against 3000 if each call had its own.
  EXPECT_LE(fils(), avant + 2);
  EXPECT_EQ(toutes.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(nulles, kNombre);
  ASSERT_EQ(lignes.size(), 2u);
  auto premiere = nlohmann::json::parse(lignes[0]);
  EXPECT_EQ(premiere["app"], "TILVER");
  EXPECT_EQ(premiere["desktop-entry"], "com.tilver.application");
  EXPECT_EQ(premiere["titre"], "Urgent <b>Espace</b>");
  // The stub announces "body-markup", so the body is escaped to show as typed, quotes included,
  // while the title goes out unchanged.
  EXPECT_EQ(premiere["corps"], "Réunion à 10h &lt;a href=&quot;https://x&quot;&gt;lien&lt;/a&gt; &amp; suite");
  EXPECT_EQ(nlohmann::json::parse(lignes[1])["titre"], "Deuxième");
}

// A notification server that takes every call and never answers: notifications wait (a bounded
// queue, the newest refused), while a Documents write and an outside link are answered at once.
TEST(Notifications, ServeurMuetNeRetientQueLesNotifications) {
  // The bus goes first: the notifications it held then fail at once, and the lane empties.
  Services s;
  // The mute server still takes its name on the bus, so pret() succeeds although no notification
  // will ever be answered.
  BusEssai bus("--muet");
  ASSERT_TRUE(bus.pret());
  ASSERT_EQ(s.mkdir("TILVER/Muet"), "null");
  // Sent as the page sends them: without waiting for their answers.
  auto nulles = std::make_shared<std::atomic_int>(0);
  for (int i = 0; i < 40; ++i) {
    Appel a{"plugin:notification|notify",
            {{"options", {{"title", "N" + std::to_string(i)}}}},
            {},
            {},
            {"principale", true, true},
            {},
            {}};
    // The counter is shared with the callbacks and not referenced, so an answer that comes after
    // the test has returned still finds it.
    s.commandes.traiter(std::move(a), Reponse([nulles](Resultat<nlohmann::json> r) {
                          if (r && r.valeur().is_null()) ++*nulles;
                        }));
  }
  // Waited for to its end in any case; late, it fails the test.
  const auto dans_les_temps = [&](const std::function<std::string()>& appel) {
    // Launched on a thread of its own, because a deferred call would not start until get() and
    // wait_for could not time it. The result is collected even when late, so the thread does not
    // outlive what it refers to.
    auto futur = std::async(std::launch::async, appel);
    const bool a_temps = futur.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    const std::string issue = futur.get();
    return a_temps ? issue : "still waiting";
  };
  EXPECT_EQ(dans_les_temps([&] { return s.ecrire("TILVER%2FMuet%2Fnote.txt", "contenu"); }), "null");
  EXPECT_EQ(lire(bac().documents / "TILVER/Muet/note.txt"), "contenu");
  EXPECT_EQ(dans_les_temps([&] {
              return s.appeler("plugin:opener|open_url", {{"url", "https://exemple.org/muet"}});
            }),
            "null");
  EXPECT_EQ(nulles->load(), 40);  // each answered at once, shown or not
  // Leaves room for 16 notifications waiting and one being sent: 40 - 16 - 1 = 23 at least must
  // have been refused, although the page got null for each.
  EXPECT_GE(file_de(Voie::notifications).refusees(), 40u - 16u - 1u);
}

TEST(Fichiers, TailleDUneNoteVocaleAuPlus) {
  Services s;
  ASSERT_EQ(s.mkdir("TILVER/Notes vocales"), "null");
  // One byte above the limit, taken from the constant so that the test follows a change of it.
  const std::string trop(services::TAILLE_MAX_DOCUMENT + 1, 'a');
  EXPECT_EQ(s.ecrire("TILVER%2FNotes%20vocales%2Ftrop.webm", trop), std::string("erreur: ") + services::TROP_GRAND);
  EXPECT_FALSE(fs::exists(bac().documents / "TILVER/Notes vocales/trop.webm"));
}

TEST(Fichiers, TemporairesDUneEcritureInterrompueEffaces) {
  const fs::path dossier = bac().documents / "TILVER/Interrompue";
  fs::create_directories(dossier / "sous");
  const auto poser = [](const fs::path& p) { std::ofstream(p) << "x"; };
  // The names a sweep removes start with a dot and end with ".tilver-" and digits, at whatever
  // depth below TILVER: this one and the one in "sous" go, "note.webm" stays.
  poser(dossier / ".note.webm.tilver-123456");
  poser(dossier / "sous/.autre.txt.tilver-7");
  poser(dossier / "note.webm");
  poser(dossier / ".cache.tilver-abc");           // not a name the writes make
  poser(bac().documents / ".hors.txt.tilver-1");  // not in a folder the page writes in
  // A write still running elsewhere holds its file.
  const int tenu = ::open((dossier / ".en-cours.tilver-9").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(tenu, 0);
  // A flock belongs to the open file and not to the process, so the sweep, opening the same file
  // again from this very process, meets the lock as if another program held it.
  ASSERT_EQ(::flock(tenu, LOCK_EX), 0);
  services::effacer_ecritures_interrompues(bac().documents.string());
  std::vector<std::string> reste;
  for (const auto& e : fs::recursive_directory_iterator(dossier))
    reste.push_back(e.path().lexically_relative(dossier).string());
  std::sort(reste.begin(), reste.end());
  // The iterator also lists folders, so "sous" is expected, now empty. The unlocked temporaries
  // are gone, while the locked one and the one without digits remain.
  EXPECT_EQ(reste, (std::vector<std::string>{".cache.tilver-abc", ".en-cours.tilver-9", "note.webm", "sous"}));
  EXPECT_TRUE(fs::exists(bac().documents / ".hors.txt.tilver-1"));
  ::close(tenu);
  fs::remove_all(dossier);
  fs::remove(bac().documents / ".hors.txt.tilver-1");
}

// A write whose page stopped sending gives up within a few seconds of the silence, on a thread of its
// own: two such writes (as many as the Documents lane has threads) hold no other write behind them,
// whether its bytes come in pieces or whole.
TEST(Fichiers, EcritureArreteeNeRetientPasLesAutres) {
  using namespace std::chrono_literals;
  // The test waits for this delay in real time, and its bounds below are built on it.
  ASSERT_LE(DELAI_MORCEAU, 5s);
  Services s;
  ASSERT_EQ(s.mkdir("TILVER/Arret"), "null");
  RegistreFlux registre;  // with the window's delay
  // Does what Services::appeler does but returns the future without waiting, so that several
  // writes can be under way together. A null corps means that the bytes are passed whole in
  // octets.
  const auto lancer = [&](const std::string& nom, std::shared_ptr<CorpsEnFlux> corps, std::string octets = {}) {
    auto issue = std::make_shared<std::promise<std::string>>();
    Appel a{"plugin:fs|write_file",
            nlohmann::json::object(),
            std::move(octets),
            {{"path", "TILVER%2FArret%2F" + nom}, {"options", R"({"baseDir":6})"}},
            {"principale", true, true},
            {},
            std::move(corps)};
    s.commandes.traiter(std::move(a), Reponse([issue](Resultat<nlohmann::json> r) {
                          issue->set_value(r ? r.valeur().dump() : r.erreur());
                        }));
    return issue->get_future();
  };
  const auto sans_suite = [] { return Reponse([](Resultat<nlohmann::json>) {}); };
  const auto debut = std::chrono::steady_clock::now();
  std::vector<std::future<std::string>> arretees;
  // Each of the two announces 10 bytes, gets 3 that are not marked as the last, and then nothing:
  // both are left waiting for a piece that never comes.
  for (const std::string nom : {"a", "b"}) {
    auto corps = registre.ouvrir(nom, 10);
    arretees.push_back(lancer(nom, corps));
    corps->deposer("abc", false, sans_suite());
  }
  // The healthy counterpart: 6 bytes announced, sent as 3 and 3 with the second marked as the
  // last. Its write is launched before the first piece is there, so it has to wait for its bytes.
  auto corps = registre.ouvrir("c", 6);
  auto nourrie = lancer("c", corps);
  corps->deposer("abc", false, sans_suite());
  corps->deposer("def", true, sans_suite());
  auto entiere = lancer("d", nullptr, "entier");
  // If the two stalled writes occupied the lane's threads, this one and the whole write would have
  // to wait for them to give up.
  ASSERT_EQ(nourrie.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(nourrie.get(), "null");
  ASSERT_EQ(entiere.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(entiere.get(), "null");
  EXPECT_EQ(lire(bac().documents / "TILVER/Arret/c"), "abcdef");
  EXPECT_EQ(lire(bac().documents / "TILVER/Arret/d"), "entier");
  for (auto& a : arretees) {
    ASSERT_EQ(a.wait_until(debut + DELAI_MORCEAU + 3s), std::future_status::ready);
    EXPECT_NE(a.get().find("the page stopped sending the file's bytes"), std::string::npos);
  }
  // The lower bound shows that the stalled writes did wait for their next piece and were not
  // refused at once; 100 ms are allowed for clock and scheduling differences.
  EXPECT_GE(std::chrono::steady_clock::now() - debut, DELAI_MORCEAU - 100ms);
  // The three bytes received must not appear under the final name.
  EXPECT_FALSE(fs::exists(bac().documents / "TILVER/Arret/a"));
}

// A piece the page sends once an answer reaches it cannot come before: when that answer is slow to
// reach the page, the write waits for the piece the delay past the answer's arrival, not past the
// moment it asked. Should no answer ever arrive (the window gone), it still gives up.
TEST(Fichiers, MorceauAttenduDepuisLArriveeDeLaReponse) {
  using namespace std::chrono_literals;
  // Short enough to wait through several times; the limits below are multiples of it.
  constexpr auto delai = 300ms;
  const auto livraisons = std::make_shared<Livraisons>();
  // Both outcomes start alike and part after twice the delay: either the answer's arrival is
  // reported and the second piece follows, or nothing is ever reported.
  for (const bool arrivee : {true, false}) {
    CorpsEnFlux corps(4, delai, livraisons);
    auto repondu = std::make_shared<std::promise<void>>();
    auto premier_repondu = repondu->get_future();
    corps.deposer("ab", false, Reponse([repondu](Resultat<nlohmann::json>) { repondu->set_value(); }));
    auto premier = corps.suivant();
    ASSERT_TRUE(premier);
    EXPECT_EQ(premier.valeur(), std::optional<std::string>("ab"));
    const auto demande = std::chrono::steady_clock::now();
    // suivant blocks until a piece comes or it gives up, hence the separate thread. Declared after
    // corps, the future is destroyed first and waits for that thread, so corps is not freed under
    // it.
    auto second = std::async(std::launch::async, [&corps] { return corps.suivant(); });
    ASSERT_EQ(premier_repondu.wait_for(5s), std::future_status::ready);
    // Twice the delay after it asked, the answer not yet in the page: the write still waits.
    ASSERT_EQ(second.wait_until(demande + 2 * delai), std::future_status::timeout) << (arrivee ? "arrival" : "none");
    if (arrivee) {
      const auto maintenant = std::chrono::steady_clock::now();
      // Reports that the answer has reached the page, as of now, which starts the delay for the
      // next piece. "cd" comes at once, though already more than 600 ms after it was asked for,
      // and must still be accepted.
      livraisons->livrees(maintenant, maintenant);
      corps.deposer("cd", true, Reponse([](Resultat<nlohmann::json>) {}));
      auto r = second.get();
      ASSERT_TRUE(r) << r.erreur();
      EXPECT_EQ(r.valeur(), std::optional<std::string>("cd"));
    } else {
      // Without an arrival the wait still has an end: here it is allowed 4 x 300 ms plus 5 s, so
      // 6.2 s after the piece was asked for.
      ASSERT_EQ(second.wait_until(demande + 4 * delai + 5s), std::future_status::ready);
      auto r = second.get();
      ASSERT_FALSE(r);
      EXPECT_EQ(r.erreur(), "the page stopped sending the file's bytes");
    }
  }
}
