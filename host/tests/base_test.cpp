// The host's parts that need no window: configuration, Z85, the single-instance
// message and socket, the permission table, the dispatcher and the embedded files.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "commandes.hpp"
#include "config.hpp"
#include "embarques.hpp"
#include "hote.hpp"
#include "instance.hpp"
#include "message_pont.hpp"
#include "permissions.hpp"
#include "plateforme.hpp"
#include "pont.hpp"
#include "reglages_maj.hpp"
#include "taches.hpp"
#include "voies_essai.hpp"
#include "z85.hpp"

extern const tilver::TableEmbarquee TILVER_FICHIERS_ESSAI;

using namespace tilver;
using nlohmann::json;

TEST(Configuration, ValeursDeLHote) {
  const Contexte c = construire_contexte();
  EXPECT_EQ(c.produit, "TILVER");
  EXPECT_EQ(c.version, "2.1.1");
  EXPECT_EQ(c.identifiant, "com.tilver.application");
  EXPECT_EQ(c.fenetre.label, "principale");
  EXPECT_EQ(c.fenetre.titre, "TILVER");
  EXPECT_EQ(c.fenetre.url, "index.html");
  EXPECT_EQ(c.fenetre.largeur, 1200);
  EXPECT_EQ(c.fenetre.hauteur, 800);
  EXPECT_EQ(c.fenetre.largeur_min, 360);
  EXPECT_EQ(c.fenetre.hauteur_min, 560);
  EXPECT_FALSE(c.fenetre.centree);
  EXPECT_EQ(c.paquet.version.majeure, 2);
  EXPECT_EQ(c.paquet.version.mineure, 1);
  EXPECT_EQ(c.paquet.version.correctif, 1);
  EXPECT_EQ(c.paquet.nom_court, "tilver");
  EXPECT_EQ(c.reglages_services.at("deep-link")["desktop"]["schemes"], json({"tilver"}));
  // The update settings are the build's, with nothing else beside them.
  EXPECT_EQ(c.reglages_services.at("updater"),
            json({{"endpoints", {maj::ADRESSE_MAJ}}, {"pubkey", maj::CLE_PUBLIQUE_MAJ}}));
  // The comparison above uses the same constant on both sides and would pass whatever its value;
  // these lines check the address itself, its scheme at position 0 and its path anywhere after it.
  const std::string adresse = c.reglages_services.at("updater")["endpoints"][0];
  EXPECT_EQ(adresse.rfind("https://", 0), 0u);
  EXPECT_NE(adresse.find("/telecharger/mises-a-jour"), std::string::npos);
}

TEST(Configuration, LectureDeVersion) {
  // The host's version and the update's are read by one parser.
  EXPECT_TRUE(maj::lire_version("2.1.1"));
  EXPECT_TRUE(maj::lire_version("10.0.3"));
  // One fault per text: nothing at all, two numbers, four numbers, a leading zero, a letter, a
  // sign, a trailing space. The parser must take the whole text, so it can't stop at a valid
  // beginning.
  for (const char* mauvais : {"", "2.1", "2.1.1.1", "2.01.1", "2.1.x", "-2.1.1", "2.1.1 "}) {
    EXPECT_FALSE(maj::lire_version(mauvais)) << mauvais;
  }
}

// The first four bytes give "Hello" and the next four "World", which fixes both the byte order
// within a group and the order of the groups.
TEST(Z85, Vecteurs) {
  const std::uint8_t bonjour[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85(bonjour), "HelloWorld");
  std::uint8_t zeros[16] = {};
  // Leading zero digits are kept: each group of four zero bytes still takes five characters, so 16
  // bytes give 20.
  EXPECT_EQ(z85(zeros), std::string(20, '0'));
  std::uint8_t uns[16];
  std::fill(std::begin(uns), std::end(uns), 0xFF);
  EXPECT_EQ(z85(uns), "%nSc0%nSc0%nSc0%nSc0");
  const std::uint8_t trois[] = {1, 2, 3};
  // There is no padding: three bytes give no text rather than a shortened group.
  EXPECT_FALSE(z85(trois));
}

TEST(Z85, CleDAppelNeuveAChaqueLancement) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  const std::string a = nouvelle_cle_appel(), b = nouvelle_cle_appel();
  EXPECT_EQ(a.size(), 20u);
  // Both keys come from one process, so this shows that a key is drawn at each call and not kept
  // from the first; 16 random bytes make an equal pair negligible.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of(alphabet), std::string::npos);
}

// Dots and dashes of the identifier both become underscores, while the folder is left as given;
// "a-b.c" and "a_b_c" would therefore share one socket name.
TEST(Instance, CheminDuSocket) {
  EXPECT_EQ(chemin_socket("/tmp", "com.tilver.application"), "/tmp/com_tilver_application_si.sock");
  EXPECT_EQ(chemin_socket("/run/user/1000", "a-b.c"), "/run/user/1000/a_b_c_si.sock");
}

TEST(Instance, OctetsDuMessage) {
  using namespace std::string_literals;
  // The layout is the folder, two NULs, then the arguments with one NUL between them and none
  // after the last. The expected texts need the s suffix: as plain C strings they would end at
  // their first NUL.
  EXPECT_EQ(ecrire_message_instance("/home/p", {"/usr/bin/tilver", "tilver://relier#x"}),
            "/home/p\0\0/usr/bin/tilver\0tilver://relier#x"s);
  // A folder that isn't valid UTF-8 is sent as an empty one, and the arguments still follow.
  EXPECT_EQ(ecrire_message_instance("/h\xff", {"/t"}), "\0\0/t"s);
  // The list stops at the first argument that isn't valid UTF-8: "\xc3" is left out and so is the
  // good "b" after it, so the arguments that remain keep their positions.
  EXPECT_EQ(ecrire_message_instance("/h", {"/t", "a", "\xc3", "b"}), "/h\0\0/t\0a"s);
  // With no arguments the separator is still written, which lets the reader tell this message from
  // a malformed one.
  EXPECT_EQ(ecrire_message_instance("/h", {}), "/h\0\0"s);

  // The first pair of NULs ends the folder. The later pair is read as an empty argument between
  // two others, so the reader must not split on each double NUL.
  const auto m = lire_message_instance("/home/p\0\0/usr/bin/tilver\0\0tilver://x"s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->dossier, "/home/p");
  EXPECT_EQ(m->arguments, (std::vector<std::string>{"/usr/bin/tilver", "", "tilver://x"}));
  // Nothing after the separator means no arguments at all, not a single empty one.
  const auto vide = lire_message_instance("\0\0"s);
  ASSERT_TRUE(vide);
  EXPECT_TRUE(vide->arguments.empty());
  // Reading is stricter than writing: one invalid byte in an argument refuses the whole message,
  // where the writer would have cut the list there.
  EXPECT_FALSE(lire_message_instance("/h\0\0a\xff"s));
  EXPECT_FALSE(lire_message_instance("sans separateur"));
  EXPECT_FALSE(lire_message_instance(std::string(MESSAGE_INSTANCE_MAX + 1, 'a')));
}

TEST(Permissions, TableDesOctrois) {
  const TablePermissions t = table_permissions();
  // The exact count makes a grant added or removed show up here, even when none of the rows below
  // names it.
  EXPECT_EQ(t.autorises.size(), 120u);
  EXPECT_TRUE(t.refuses.empty());
  // The two callers after this one each differ from it in one member, the window's name or the
  // first flag, so a refusal can be put down to that member alone.
  const Appelant principale{"principale", true, true};
  const Appelant autre_fenetre{"secondaire", true, true};
  const Appelant page_distante{"principale", false, true};
  struct Cas {
    const char* commande;
    Appelant appelant;
    bool admis;
    // How many scopes come back with an admitted command. It isn't compared for the refused rows,
    // whose 0 is there to fill the member.
    std::size_t portees;
  };
  const Cas cas[] = {
      {"plugin:notification|notify", principale, true, 0},
      {"plugin:notification|is_permission_granted", principale, true, 0},
      {"plugin:deep-link|get_current", principale, true, 0},
      {"plugin:event|listen", principale, true, 0},
      {"plugin:updater|check", principale, true, 0},
      {"plugin:opener|open_url", principale, true, 1},
      {"plugin:fs|mkdir", principale, true, 1},
      {"plugin:fs|write_file", principale, true, 1},
      {"plugin:fs|exists", principale, true, 1},
      {"plugin:fs|read_file", principale, false, 0},
      {"plugin:fs|read_dir", principale, false, 0},
      {"plugin:fs|remove", principale, false, 0},
      {"plugin:window|close", principale, false, 0},
      {"plugin:window|set_title", principale, false, 0},
      {"plugin:app|exit", principale, false, 0},
      {"plugin:opener|open_path", principale, false, 0},
      {"plugin:deep-link|register", principale, false, 0},
      {"plugin:Notification|notify", principale, false, 0},
      {"plugin:notification|notify", autre_fenetre, false, 0},
      {"plugin:fs|mkdir", page_distante, false, 0},
  };
  for (const Cas& c : cas) {
    const auto r = verifier_commande(t, c.commande, c.appelant);
    EXPECT_EQ(r.ok(), c.admis) << c.commande << " / " << c.appelant.fenetre;
    // The value is read only on success and the error only on refusal. The refusal quotes the
    // command exactly as it was asked for, capitals included.
    if (r.ok()) EXPECT_EQ(r.valeur().size(), c.portees) << c.commande;
    else EXPECT_EQ(r.erreur(), std::string("Command ") + c.commande + " not allowed by ACL");
  }
}

TEST(Permissions, AdressesDeLOuvreur) {
  const auto portees = verifier_commande(table_permissions(), "plugin:opener|open_url", {"principale", true, true});
  ASSERT_TRUE(portees);
  // Plain http passes only in the two rows naming this machine with a numeric port. The refused
  // rows imitate that form: before an @ the loopback address is mere user information and the host
  // is what follows, and "80.evil.org" starts like a port but isn't one.
  const std::pair<const char*, bool> cas[] = {
      {"https://exemple.fr/a?b=c", true},
      {"https://sous.exemple.org", true},
      {"mailto:a@b.fr", true},
      {"tel:+33100000000", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://localhost:3000", true},
      {"http://exemple.fr/", false},
      {"http://localhost/", false},
      {"http://localhost:/", false},
      {"http://127.0.0.1:1@example.org/", false},
      {"http://localhost:80.evil.org/", false},
      {"http://127.0.0.1.evil.org:80/", false},
      {"file:///etc/passwd", false},
      {"sms:+331", false},
      {"javascript:alert(1)", false},
      {"https://exemple.fr/a b", false},
      {"", false},
  };
  for (const auto& [adresse, admise] : cas) EXPECT_EQ(adresse_admise(portees.valeur(), adresse), admise) << adresse;
}

TEST(Permissions, CheminsDesDocuments) {
  const TablePermissions t = table_permissions();
  const Appelant p{"principale", true, true};
  // Two scopes are compared on the same paths: the one for mkdir takes the TILVER folder itself,
  // since it has to be created, while the one for writing takes only what lies below it.
  const auto dossier = verifier_commande(t, "plugin:fs|mkdir", p).valeur();
  const auto ecriture = verifier_commande(t, "plugin:fs|write_file", p).valeur();
  const std::string d = "/home/p/Documents";
  struct Cas {
    const char* chemin;
    bool mkdir, ecrire;
  };
  // Doubled slashes and "." don't change the verdict. The folder's name must match as a whole, so
  // TILVERX is outside. The rows with ".." end up outside too: "a/../../x" goes down one level and
  // up two. A relative path is refused even when it begins with the right name.
  const Cas cas[] = {
      {"/home/p/Documents/TILVER", true, false},
      {"/home/p/Documents/TILVER/", true, false},
      {"/home/p/Documents/TILVER/Notes vocales", true, true},
      {"/home/p/Documents/TILVER/Notes vocales/note 1.webm", true, true},
      {"/home/p/Documents/TILVER/./a", true, true},
      {"/home/p/Documents//TILVER//a", true, true},
      {"/home/p/Documents/note.webm", false, false},
      {"/home/p/Documents", false, false},
      {"/home/p/Documents/TILVERX/a", false, false},
      {"/home/p/Documents/TILVER/../x", false, false},
      {"/home/p/Documents/TILVER/a/../../x", false, false},
      {"/home/p/Documents/TILVER/..", false, false},
      {"/etc/passwd", false, false},
      {"TILVER/a", false, false},
      {"", false, false},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(chemin_admis(dossier, d, c.chemin), c.mkdir) << c.chemin;
    EXPECT_EQ(chemin_admis(ecriture, d, c.chemin), c.ecrire) << c.chemin;
  }
}

TEST(Permissions, MotifsDeTexte) {
  EXPECT_TRUE(motif_texte("principale", "principale"));
  // A pattern must cover the whole text; matching its beginning isn't enough.
  EXPECT_FALSE(motif_texte("principale", "principale2"));
  EXPECT_TRUE(motif_texte("a*b*c", "a__b__c"));
  // The pieces between stars must be found in order: after the "b" that ends this text there is no
  // "c" left, though both letters are present.
  EXPECT_FALSE(motif_texte("a*b*c", "a__c__b"));
  // A star may stand for no characters, so "*" alone accepts the empty text.
  EXPECT_TRUE(motif_texte("*", ""));
}

namespace {

// Collects answers in the order they come. The callback holds this object's address, so it must
// stay in place until the last answer, and the vector has no lock: use it where commands answer on
// the test's own thread.
struct Recu {
  std::vector<Resultat<json>> reponses;
  Reponse reponse() {
    return Reponse([this](Resultat<json> r) { reponses.push_back(std::move(r)); });
  }
};

// A call with no arguments, body or headers, coming by default from the caller the table admits;
// tests pass another caller to see it refused.
Appel appel(const char* commande, Appelant a = {"principale", true, true}) {
  Appel x;
  x.commande = commande;
  x.appelant = a;
  return x;
}

}  // namespace

TEST(Aiguilleur, AdmissionEtReponses) {
  const TablePermissions t = table_permissions();
  Aiguilleur aig(t);
  std::vector<Portee> vues;
  // Copies the scopes out of the call, to check below that the dispatcher put there what the
  // permission check returned: one scope for this command.
  aig.enregistrer("plugin:opener|open_url", [&](Appel a, Reponse r) {
    vues = a.portees;
    r.repondre(nullptr);
    r.repondre(1);  // only the first answer counts
  });
  aig.enregistrer("maj_verifier", [](Appel, Reponse r) { r.repondre(json::array({"2.2.0", ""})); });
  aig.enregistrer("plugin:notification|notify", [](Appel, Reponse) {});  // answers nothing

  Recu recu;
  aig.traiter(appel("plugin:opener|open_url"), recu.reponse());
  aig.traiter(appel("plugin:fs|read_file"), recu.reponse());
  // This one and maj_installer are known names with no handler registered here, and are answered
  // as unavailable. That differs from a name the table refuses and from an unknown one such as
  // "maj_verifie", each with a text of its own.
  aig.traiter(appel("plugin:window|title"), recu.reponse());
  aig.traiter(appel("maj_verifier"), recu.reponse());
  aig.traiter(appel("maj_verifie"), recu.reponse());
  aig.traiter(appel("MAJ_VERIFIER"), recu.reponse());
  aig.traiter(appel("maj_installer"), recu.reponse());
  // The update command has no "plugin:" prefix but its caller is checked all the same: one flag is
  // turned off here and the other in the next call, and either is enough for a refusal.
  aig.traiter(appel("maj_verifier", {"principale", false, true}), recu.reponse());
  aig.traiter(appel("maj_verifier", {"principale", true, false}), recu.reponse());
  aig.traiter(appel("plugin:notification|notify"), recu.reponse());

  // Ten calls must give ten answers, neither more for the handler that answers twice nor fewer for
  // the one that stays silent. It is an ASSERT because the lines below index the vector by the
  // order of the calls.
  ASSERT_EQ(recu.reponses.size(), 10u);
  EXPECT_TRUE(recu.reponses[0].ok());
  EXPECT_EQ(vues.size(), 1u);
  EXPECT_EQ(recu.reponses[1].erreur(), "Command plugin:fs|read_file not allowed by ACL");
  EXPECT_EQ(recu.reponses[2].erreur(), NON_DISPONIBLE);
  EXPECT_EQ(recu.reponses[3].valeur(), json::array({"2.2.0", ""}));
  EXPECT_EQ(recu.reponses[4].erreur(), "Command maj_verifie not found");
  EXPECT_EQ(recu.reponses[5].erreur(), "Command MAJ_VERIFIER not found");
  EXPECT_EQ(recu.reponses[6].erreur(), NON_DISPONIBLE);
  EXPECT_FALSE(recu.reponses[7].ok());
  EXPECT_FALSE(recu.reponses[8].ok());
  // The handler let its Reponse go without using it, and the caller is still answered, so the page
  // isn't left waiting.
  EXPECT_EQ(recu.reponses[9].erreur(), "Command ended without an answer");
  // A service counts as offered once one of its commands is registered; none of the "fs" commands
  // is here, although the table grants some of them.
  EXPECT_TRUE(aig.offre_service("opener"));
  EXPECT_FALSE(aig.offre_service("fs"));
}

TEST(Aiguilleur, BarriereDesCommandes) {
  const TablePermissions t = table_permissions();
  Aiguilleur aig(t);
  // The call carries no "path", so at() throws inside the handler. The dispatcher must turn that
  // into an answer rather than let it reach its own caller.
  aig.enregistrer("plugin:fs|mkdir", [](Appel a, Reponse r) { r.repondre(a.args.at("path").get<bool>()); });
  aig.enregistrer("maj_verifier", [](Appel, Reponse) { throw std::system_error(EAGAIN, std::generic_category()); });
  // An int isn't a std::exception and has no what() to quote, so the expected answer below ends at
  // "failed", with no colon or reason.
  aig.enregistrer("plugin:fs|exists", sur_la_voie(Voie::documents, [](Appel, Reponse) { throw 3; }));
  Recu recu;
  aig.traiter(appel("plugin:fs|mkdir"), recu.reponse());
  aig.traiter(appel("maj_verifier"), recu.reponse());
  ASSERT_EQ(recu.reponses.size(), 2u);
  // Only the beginning is compared: what follows the colon is the exception's own text, which
  // belongs to the JSON library here and to the system in the next case.
  EXPECT_EQ(recu.reponses[0].erreur().rfind("Command plugin:fs|mkdir failed: ", 0), 0u) << recu.reponses[0].erreur();
  EXPECT_EQ(recu.reponses[1].erreur().rfind("Command maj_verifier failed: ", 0), 0u);
  // A command on a thread of its own keeps the barrier there.
  std::promise<std::string> fil;
  // Declared after the promise and so destroyed before it: the lane is done with its task before
  // the promise that task fills goes away.
  const essai::FinDesVoies fin;
  aig.traiter(appel("plugin:fs|exists"), Reponse([&](Resultat<json> r) { fil.set_value(r.erreur()); }));
  EXPECT_EQ(fil.get_future().get(), "Command plugin:fs|exists failed");
}

// A lane whose work hangs delays only itself; its queue stays bounded for each kind of task, in
// tasks and in bytes: past its bound the newest task is refused at once, none that waits is
// dropped, and another kind keeps its own room.
TEST(Taches, VoiesIndependantesEtFileBornee) {
  std::promise<void> liberer;
  const auto bloquee = liberer.get_future().share();
  std::atomic<int> faites{0};
  {
    // One thread, and two kinds: kind 0 may have 3 tasks waiting with no practical limit in bytes,
    // kind 1 may have 4 tasks holding 10 bytes together.
    FileDeTaches lente("lente", 1, {{3}, {4, 10}});
    FileDeTaches autre("autre", 1, {{3}});
    std::promise<void> commencee;
    ASSERT_TRUE(lente.ajouter([&] {
      commencee.set_value();
      bloquee.wait();
    }));
    // The blocking task must have left the queue before the others are added. While it waits it
    // takes one of the three places of kind 0, and only two of the five tasks below would then be
    // admitted.
    commencee.get_future().wait();
    std::vector<bool> admises;
    for (int i = 0; i < 5; ++i) admises.push_back(lente.ajouter([&faites] { ++faites; }));
    EXPECT_EQ(admises, (std::vector<bool>{true, true, true, false, false}));
    // Kind 0 is full at this point, yet kind 1 has its own room. In bytes: 6 is admitted, 6 more
    // would make 12 and is refused, then 4 makes exactly 10 and is admitted, since the bound
    // itself is allowed.
    EXPECT_TRUE(lente.ajouter([&faites] { ++faites; }, 1, 6));
    EXPECT_FALSE(lente.ajouter([&faites] { ++faites; }, 1, 6));  // past the kind's bytes
    EXPECT_TRUE(lente.ajouter([&faites] { ++faites; }, 1, 4));
    // Two refusals for the number of tasks and one for the bytes: the count covers both kinds
    // together.
    EXPECT_EQ(lente.refusees(), 3u);
    std::promise<void> ailleurs;
    ASSERT_TRUE(autre.ajouter([&] { ailleurs.set_value(); }));
    // The other lane must run its task while the first is still blocked. The time limit turns a
    // lane that hangs into a failure instead of a test that doesn't end.
    EXPECT_EQ(ailleurs.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The release has to come before the waits: the slow lane isn't at rest while its first task
    // is blocked. Both waits then come before the block's end, where the destructors would drop
    // whatever still waited.
    liberer.set_value();
    lente.attendre_repos();
    autre.attendre_repos();
    // Three tasks of kind 0 and two of kind 1: those admitted all ran, and those refused were not
    // run later.
    EXPECT_EQ(faites.load(), 5);
  }
}

// Holds the first call that comes until released; the ones after it pass.
struct PremierRetenu {
  // Must stay declared before the future below, whose initialiser takes it from this promise:
  // members are initialised in the order of their declaration.
  std::promise<void> liberer;
  std::shared_future<void> bloquee = liberer.get_future().share();
  std::promise<void> commencee;
  std::atomic<bool> premiere{true};
  std::once_flag lache;
  void retenir() {
    // The exchange reads and clears the flag in one step, so even if two threads arrive together
    // one alone sees true. This matters because commencee can be set only once.
    if (premiere.exchange(false)) {
      commencee.set_value();
      bloquee.wait();
    }
  }
  // Called by the test and again by its end guard. A second set_value on the promise would throw,
  // so call_once lets the first call through and makes the later ones harmless.
  void lacher() {
    std::call_once(lache, [this] { liberer.set_value(); });
  }
};

// A call that finds its lane full is answered at once that the host is busy; those already waiting
// are all answered in their turn, none ended without an answer.
TEST(Taches, VoiePleineRefuseLeDernierAppel) {
  const TablePermissions t = table_permissions();
  Aiguilleur aig(t);
  PremierRetenu retenu;
  aig.enregistrer("maj_verifier", sur_la_voie(Voie::mises_a_jour, [&](Appel, Reponse r) {
                    retenu.retenir();
                    r.repondre(true);
                  }));
  // Guards the counts below: refusals are answered on the test's thread and the other answers on
  // the lane's threads.
  std::mutex verrou;
  std::map<std::string, int> issues;
  std::condition_variable signal;
  const auto reponse = [&] {
    return Reponse([&](Resultat<json> r) {
      std::lock_guard g(verrou);
      // Answers are counted by their text, because two threads take the waiting calls and their
      // order among themselves isn't fixed.
      ++issues[r ? r.valeur().dump() : r.erreur()];
      signal.notify_all();
    });
  };
  const Appelant principale{"principale", true, true};
  std::promise<void> seconde;
  // Whatever ends the test, the lane's threads let go and are done before its state goes.
  const essai::FinDesVoies fin([&retenu] { retenu.lacher(); });
  // Two threads, one held, the other held too once the first call is there.
  aig.traiter(Appel{"maj_verifier", json::object(), {}, {}, principale, {}, {}}, reponse());
  // Wait until the first call is held before taking the second thread; otherwise calls could still
  // be moving from queue to thread and the number refused would vary.
  retenu.commencee.get_future().wait();
  const bool prise = en_tache(Voie::mises_a_jour, [&] {
    seconde.set_value();
    retenu.bloquee.wait();
  });
  ASSERT_TRUE(prise);
  seconde.get_future().wait();
  // With both threads held, 16 of the 20 calls find a place in the queue and the last 4 are
  // refused.
  for (int i = 0; i < 20; ++i)
    aig.traiter(Appel{"maj_verifier", json::object(), {}, {}, principale, {}, {}}, reponse());
  {
    // The lock ends with this block: kept any longer, it would stop the lane's threads from
    // recording their answers, and the wait for the lanes to be at rest below would not return.
    std::lock_guard g(verrou);
    EXPECT_EQ(issues, (std::map<std::string, int>{{texte_occupe(Voie::mises_a_jour), 4}}));
  }
  EXPECT_EQ(texte_occupe(Voie::mises_a_jour),
            "The host is busy: its updates lane has too many calls waiting; try again shortly");
  retenu.lacher();
  essai::voies_au_repos();
  std::lock_guard g(verrou);
  // The first call and the 16 that waited make 17 answers of "true"; with the 4 refusals, the 21
  // calls are accounted for.
  EXPECT_EQ(issues, (std::map<std::string, int>{{texte_occupe(Voie::mises_a_jour), 4}, {"true", 17}}));
}

TEST(Aiguilleur, NomHorsTableRefuseALEnregistrement) {
  const TablePermissions t = table_permissions();
  Aiguilleur aig(t);
  // The statement runs in a child process that is expected to die, so this process goes on and the
  // dispatcher here registers nothing. The text is looked for in what the child writes to its
  // error output.
  EXPECT_DEATH(aig.enregistrer("plugin:fs|read_file", [](Appel, Reponse) {}), "not in the permission table");
  EXPECT_DEATH(aig.enregistrer("autre", [](Appel, Reponse) {}), "not in the permission table");
}

TEST(Embarques, RechercheEtTypes) {
  const TableEmbarquee& t = TILVER_FICHIERS_ESSAI;
  // Keys must be strictly ascending, which also rules out duplicates. Making the left one a
  // std::string has them compared by their characters and not by their addresses.
  for (std::size_t i = 1; i < t.nombre; ++i) EXPECT_LT(std::string(t.fichiers[i - 1].cle), t.fichiers[i].cle);
  struct Cas {
    const char* adresse;
    const char* cle;  // which file is served
    const char* type;
  };
  // Query and fragment don't count in the lookup, a path without an extension finds its .html
  // file, and "%65" is decoded to "e". A path that matches nothing, the one climbing with ".."
  // included, gets index.html with status 200, not an error.
  const Cas cas[] = {
      {"tilver-app://localhost/", "/index.html", "text/html"},
      {"tilver-app://localhost", "/index.html", "text/html"},
      {"tilver-app://localhost/essai/module.js?v=2#x", "/essai/module.js", "text/javascript"},
      {"tilver-app://localhost/essai/preuve", "/essai/preuve.html", "text/html"},
      {"tilver-app://localhost/essai/pr%65uve.html", "/essai/preuve.html", "text/html"},
      {"tilver-app://localhost/nulle/part", "/index.html", "text/html"},
      {"tilver-app://localhost/../../etc/passwd", "/index.html", "text/html"},
  };
  for (const Cas& c : cas) {
    const ReponsePage r = servir(t, c.adresse);
    EXPECT_EQ(r.statut, 200) << c.adresse;
    EXPECT_EQ(r.type, c.type) << c.adresse;
    // The body served is the uncompressed file. The result of trouver is used directly, so each
    // key listed above has to exist in the test table.
    const auto attendu = decompresser(t.trouver(c.cle)->comprime);
    EXPECT_EQ(r.corps, attendu.valeur()) << c.adresse;
  }
  const FichierEmbarque* module = t.trouver("/essai/module.js");
  ASSERT_NE(module, nullptr);
  const std::string texte = "export const carre = (n) => n * n;\n";
  EXPECT_EQ(decompresser(module->comprime).valeur(), texte);
  // The size recorded in the table is that of the text once uncompressed, not of the compressed
  // bytes beside it.
  EXPECT_EQ(module->taille, texte.size());
}

TEST(Embarques, TypesParExtension) {
  // Unlisted extensions and names without one fall back to text/html, as the manifest and .md rows
  // show; the extension is compared without regard to case.
  const std::pair<const char*, const char*> cas[] = {
      {"/index.html", "text/html"},
      {"/app.js", "text/javascript"},
      {"/app.css", "text/css"},
      {"/polices/LICENCE.txt", "text/plain"},
      {"/img/logo.png", "image/png"},
      {"/polices/a.woff2", "application/font-woff"},
      {"/manifest.webmanifest", "text/html"},
      {"/LISEZMOI.md", "text/html"},
      {"/sans-extension", "text/html"},
      {"/IMG.PNG", "image/png"},
  };
  for (const auto& [chemin, type] : cas) EXPECT_EQ(type_contenu(chemin), type) << chemin;
}

TEST(Embarques, FluxAbime) {
  const FichierEmbarque* f = TILVER_FICHIERS_ESSAI.trouver("/essai/preuve.html");
  ASSERT_NE(f, nullptr);
  // One byte short is enough: a truncated stream must be an error, not a shorter file returned as
  // if it were whole.
  EXPECT_EQ(decompresser(f->comprime.first(f->comprime.size() - 1)).erreur(), "Unexpected EOF");
  const unsigned char dechets[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(decompresser(dechets).ok());
}

TEST(Embarques, InterfaceComplete) {
  // Every file of the interface folder is carried, byte for byte (files changed since
  // the table was generated wait for the next build).
  const std::filesystem::path pages = TILVER_DOSSIER_PAGES;
  // The generated table's own time is the reference: a file modified later can't be in it yet, and
  // would fail the comparison for no good reason.
  const auto genere = std::filesystem::last_write_time(TILVER_TABLE_GENEREE);
  std::size_t nombre = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(pages)) {
    if (!e.is_regular_file() || e.last_write_time() > genere) continue;
    ++nombre;
    // The keys start with a slash and use forward slashes, which generic_string gives on each
    // platform.
    const std::string cle = "/" + std::filesystem::relative(e.path(), pages).generic_string();
    const FichierEmbarque* f = TILVER_FICHIERS_ESSAI.trouver(cle);
    ASSERT_NE(f, nullptr) << cle;
    std::ifstream flux(e.path(), std::ios::binary);
    const std::string octets{std::istreambuf_iterator<char>(flux), {}};
    // Compared inside EXPECT_TRUE so that a difference prints the key and not the two whole files,
    // which may be large or binary.
    EXPECT_TRUE(decompresser(f->comprime).valeur() == octets) << cle << " differs from the folder";
  }
  // Without this the test would pass having compared nothing, for instance with an empty folder or
  // with files all newer than the table.
  EXPECT_GT(nombre, 0u);
}

TEST(Pont, ValeursDuScript) {
  // The key given here contains a quote on purpose: it must arrive escaped in the script's text,
  // or it would close the string literal early.
  const ScriptsPont s = scripts_pont({plateforme::script_pont(), plateforme::script_pont_isole()}, "ab\"c",
                                     json{{"ouvreur", true}}, "linux");
  EXPECT_NE(s.isole.find("const cle = \"ab\\\"c\";"), std::string::npos);
  EXPECT_NE(s.page.find("const services = {\"ouvreur\":true};"), std::string::npos);
  EXPECT_NE(s.page.find("const systeme = \"linux\";"), std::string::npos);
  // The page's side never holds the key.
  EXPECT_EQ(s.page.find("ab\\\"c"), std::string::npos);
  // No "@" may be left in either script once the values are in, so the scripts can't use that
  // character for anything of their own, even in a comment.
  EXPECT_EQ(s.page.find('@'), std::string::npos);
  EXPECT_EQ(s.isole.find('@'), std::string::npos);
}

// Every batch is emitted; those that arrive before the page asks join the waiting one, and once
// it has asked, the next batch replaces it (a page that loads again gets the same one again).
TEST(LiensProfonds, DernierLotEtEmission) {
  LiensProfonds l;
  // Before any batch there is no value at all, which differs from an empty list.
  EXPECT_FALSE(l.dernier());
  std::vector<std::vector<std::string>> emis;
  l.sur_lot([&](const std::vector<std::string>& lot) { emis.push_back(lot); });
  l.recevoir({"tilver://relier#a"});
  l.recevoir({"tilver://relier#b", "tilver://relier#c"});
  // Two batches were emitted separately, although the value read below joins their three links
  // into one list: emission and waiting are independent.
  EXPECT_EQ(emis.size(), 2u);
  const std::vector<std::string> trois{"tilver://relier#a", "tilver://relier#b", "tilver://relier#c"};
  // Asking doesn't empty the list: the second read gets the same three links. It only marks them
  // as seen, so the next batch, "d", replaces them instead of joining them.
  EXPECT_EQ(*l.dernier(), trois);
  EXPECT_EQ(*l.dernier(), trois);
  l.recevoir({"tilver://relier#d"});
  EXPECT_EQ(*l.dernier(), std::vector<std::string>{"tilver://relier#d"});
  // A flood while nobody asks keeps the latest ones.
  for (std::size_t i = 0; i < 2 * LiensProfonds::LIENS_EN_ATTENTE_MAX; ++i)
    l.recevoir({"tilver://" + std::to_string(i)});
  const auto attente = *l.dernier();
  // Twice the maximum came in, one link at a time: the older half is dropped and the last one
  // received, numbered 2 * max - 1 from zero, is at the end.
  EXPECT_EQ(attente.size(), LiensProfonds::LIENS_EN_ATTENTE_MAX);
  EXPECT_EQ(attente.back(), "tilver://" + std::to_string(2 * LiensProfonds::LIENS_EN_ATTENTE_MAX - 1));
  // The scheme is recognised whatever its case and the link is kept as typed; the program's path,
  // the option and the web address are left out.
  EXPECT_EQ(liens_des_arguments({"/bin/tilver", "--x", "TILVER://relier#z", "https://a"}),
            std::vector<std::string>{"TILVER://relier#z"});
}

TEST(LiensProfonds, EffacesDeLaLigneDeCommande) {
  // One contiguous block, as the kernel lays argv out (and shows it in /proc).
  char bloc[] = "/bin/tilver\0--x\0tilver://relier#jeton\0TILVER:a\0--y";
  std::vector<char*> argv;
  // Each step jumps over one text and its NUL. sizeof also counts the NUL that ends the literal,
  // so the last step lands exactly on the end of the block and the loop finds five arguments.
  for (char* p = bloc; p < bloc + sizeof bloc; p += std::strlen(p) + 1) argv.push_back(p);
  const int n = effacer_liens_de_la_ligne(static_cast<int>(argv.size()), argv.data());
  // Five arguments less two links. The ones kept move together, so "--y" goes from index 4 to 2,
  // and the caller must use the returned count in place of the old one.
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(argv[0], "/bin/tilver");
  EXPECT_STREQ(argv[1], "--x");
  EXPECT_STREQ(argv[2], "--y");
  // The text is built with an explicit length so that the search covers the whole block, past its
  // NULs: taking the pointers out of argv isn't enough, the links' bytes themselves must be gone.
  EXPECT_EQ(std::string(bloc, sizeof bloc).find("jeton"), std::string::npos);
  EXPECT_EQ(std::string(bloc, sizeof bloc).find("TILVER:"), std::string::npos);

  // What /proc then shows, read back for a relaunch: the wiped bytes and the links stay out.
  EXPECT_EQ(arguments_de_relance({"/bin/tilver", "--x", "", "", "tilver://relier#b", "--y"}),
            (std::vector<std::string>{"/bin/tilver", "--x", "--y"}));
}

namespace {

// A message as the bridge's isolated side posts it, with the members given added.
std::string message_pont(const std::string& cle, const std::string& membres) {
  // The members are pasted as they stand, so they must be empty or start with a comma. The key
  // isn't escaped either: use plain characters.
  return R"({"cle":")" + cle +
         R"(","commande":"plugin:opener|open_url","cadre":true,"origine":"tilver-app://localhost")" + membres + "}";
}

// Two levels give "[[]]": valid JSON whose depth is exactly the number asked for.
std::string imbrique(std::size_t niveaux) { return std::string(niveaux, '[') + std::string(niveaux, ']'); }

}  // namespace

TEST(MessagePont, LectureBorneeEtSansCopie) {
  auto lu = lire_message(message_pont("k", R"(,"args":{"url":"https://a.fr","x":[1,{"y":"\"corps\""}]})"));
  ASSERT_TRUE(lu.ok()) << lu.erreur();
  EXPECT_EQ(lu.valeur().cle, "k");
  EXPECT_TRUE(lu.valeur().cadre_principal);
  EXPECT_EQ(lu.valeur().appel.args, json::parse(R"({"url":"https://a.fr","x":[1,{"y":"\"corps\""}]})"));
  EXPECT_TRUE(lu.valeur().appel.corps.empty());

  // The body as btoa writes it, bytes 0 to 255, with its headers.
  std::string octets;
  // All 256 byte values, NUL included, so a body handled as a C string or as UTF-8 text somewhere
  // on the way would come out cut or changed. A length that isn't a multiple of 3 also puts
  // padding at the end of the base64.
  for (int i = 0; i < 256; ++i) octets += static_cast<char>(i);
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(octets.data()), octets.size());
  auto corps =
      lire_message(message_pont("k", std::string(R"(,"corps":")") + b64 + R"(","entetes":{"path":"a%2Fb","n":1})"));
  g_free(b64);
  ASSERT_TRUE(corps.ok()) << corps.erreur();
  EXPECT_EQ(corps.valeur().appel.corps, octets);
  // Only headers whose value is text are kept, so "n", a number, is left out. The path stays
  // percent-encoded: decoding it isn't this reader's work.
  EXPECT_EQ(corps.valeur().appel.entetes, (std::map<std::string, std::string>{{"path", "a%2Fb"}}));

  struct Cas {
    std::string texte;
    std::string attendu;
  };
  const LimitesMessage limites{};
  // An empty expected text means success. The message's own object counts as a level, so 31
  // brackets make the 32 allowed and 32 make one too many. The oversized arguments stay under the
  // 4 MiB limit for the whole message, so it is their own limit that answers.
  const Cas cas[] = {
      {"{", "Malformed call"},
      {"[1,2]", "Malformed call"},
      {message_pont("k", R"(,"corps":"pas du base64!")"), "Malformed call body"},
      {message_pont("k", R"(,"args":)" + imbrique(31)), ""},
      {message_pont("k", R"(,"args":)" + imbrique(32)), "Call arguments nested too deeply: more than 32 levels"},
      {message_pont("k", R"(,"args":)" + imbrique(40000)), "Call arguments nested too deeply: more than 32 levels"},
      // Brackets inside a text are no nesting.
      {message_pont("k", R"(,"args":{"t":")" + std::string(100, '[') + "\"}"), ""},
      {message_pont("k", R"(,"args":{"t":")" + std::string(limites.taille_args_max, 'a') + "\"}"),
       "Call arguments too large: more than 1024 KiB"},
      {std::string(limites.taille_max + 1, ' '), "Call too large: more than 4 MiB"},
  };
  for (const auto& c : cas) {
    const auto r = lire_message(c.texte);
    // The failure message shows the first 120 characters only, since some of these texts run to
    // megabytes.
    EXPECT_EQ(r.ok() ? "" : r.erreur(), c.attendu) << c.texte.substr(0, 120);
  }
}

TEST(MessagePont, ChaqueEchecRepondALAppel) {
  const TablePermissions t = table_permissions();
  Aiguilleur aig(t);
  // Sends the arguments back as the answer, so the last row shows that they crossed the reading
  // and the dispatch unchanged.
  aig.enregistrer("plugin:opener|open_url", [](Appel a, Reponse r) { r.repondre(std::move(a.args)); });
  const Destinataire d{aig, "cle", "principale"};
  struct Cas {
    std::string texte;
    std::string attendu;
  };
  // A message that can't be read at all is answered like the others, although it gives neither key
  // nor command. The rows then fail one check each, and the last passes them all.
  const Cas cas[] = {
      {"", "Malformed call"},
      {message_pont("autre", ""), "Invalid invoke key"},
      {R"({"cle":"cle","commande":"plugin:opener|open_url","cadre":false,"origine":"tilver-app://localhost"})",
       "Calls from a frame are not allowed"},
      {message_pont("cle", R"(,"args":)" + imbrique(40000)), "Call arguments nested too deeply: more than 32 levels"},
      {message_pont("cle", R"(,"args":{"url":"x"})"), R"({"url":"x"})"},
  };
  for (const auto& c : cas) {
    std::promise<std::string> issue;
    // Made anew in each turn, after that turn's promise, so the lane has finished with the promise
    // before the turn ends.
    const essai::FinDesVoies fin;
    recevoir_message(c.texte, d,
                     Reponse([&](Resultat<json> r) { issue.set_value(r ? r.valeur().dump() : r.erreur()); }));
    EXPECT_EQ(issue.get_future().get(), c.attendu) << c.texte.substr(0, 120);
  }
  // A large message is read on the bridge's lane like the others.
  std::promise<std::string> grande;
  const essai::FinDesVoies fin;
  // 2 MiB of text: below the 4 MiB allowed for a message, above the 1024 KiB allowed for its
  // arguments, so the refusal comes from the second limit.
  recevoir_message(message_pont("cle", R"(,"args":{"url":")" + std::string(2u << 20, 'u') + "\"}"), d,
                   Reponse([&](Resultat<json> r) { grande.set_value(r ? "ok" : r.erreur()); }));
  EXPECT_EQ(grande.get_future().get(), "Call arguments too large: more than 1024 KiB");
}

namespace {

// A piece of a body in pieces, as the bridge's isolated side posts it.
std::string morceau(const std::string& cle, const std::string& flux, const std::string& octets, bool fin) {
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(octets.data()), octets.size());
  // A piece names its stream and carries no command, which is how it differs from the call that
  // opens the stream. The text takes its own copy of the base64, which can then be freed.
  const std::string m = R"({"cle":")" + cle + R"(","cadre":true,"origine":"tilver-app://localhost","flux":")" + flux +
                        R"(","morceau":")" + b64 + R"(","fin":)" + (fin ? "true" : "false") + "}";
  g_free(b64);
  return m;
}

// The call that announces a body: its stream name links it to the pieces sent later, and its size
// is what their bytes must add up to.
std::string ouverture(const std::string& flux, std::size_t taille) {
  return R"({"cle":"cle","commande":"plugin:fs|write_file","cadre":true,"origine":"tilver-app://localhost","flux":")" +
         flux + R"(","taille":)" + std::to_string(taille) + "}";
}

}  // namespace

// A body in pieces: read in order after its call, each piece answered once the command has taken
// it, the command's answer once it has read them all; every way the pieces go wrong ends the call.
TEST(MessagePont, CorpsEnMorceaux) {
  const TablePermissions t = table_permissions();
  Aiguilleur aig(t);
  // Reads the body piece by piece on a lane, as the file service does, and answers what it read.
  aig.enregistrer("plugin:fs|write_file", sur_la_voie(Voie::documents, [](Appel a, Reponse r) {
                    // With a body in pieces the stream must be there. A body that came whole is
                    // answered as a failure here, so it can't be mistaken for a successful read.
                    if (!a.flux) return r.echouer("whole: " + a.corps);
                    std::string lu;
                    for (;;) {
                      // Three outcomes: an error ends the command with its text, an empty optional
                      // marks the end of a complete body, and otherwise the piece is added and the
                      // loop asks for the next.
                      auto m = a.flux->suivant();
                      if (!m) return r.echouer(m.erreur());
                      if (!m.valeur()) break;
                      lu += *m.valeur();
                    }
                    r.repondre(lu);
                  }));
  // How long the command waits for a next piece before giving up. It is short so that the case of
  // the page that stops sending ends quickly.
  RegistreFlux registre(std::chrono::milliseconds(300));
  const Destinataire d{aig, "cle", "principale", &registre};
  struct Recus {
    std::mutex verrou;
    std::vector<std::pair<std::string, std::string>> vus;  // message, answer
    std::condition_variable signal;
    ~Recus() { essai::voies_au_repos(); }  // the calls' tasks are done before what they answer goes
    Reponse pour(std::string quoi) {
      return Reponse([this, quoi](Resultat<json> r) {
        std::lock_guard g(verrou);
        vus.emplace_back(quoi, r ? r.valeur().dump() : r.erreur());
        signal.notify_all();
      });
    }
    std::vector<std::pair<std::string, std::string>> attendre(std::size_t n) {
      std::unique_lock g(verrou);
      // Waits for the number of answers expected, ten seconds at most, and returns what has come:
      // a missing answer shows up as a difference in the comparison, not as a test that hangs.
      signal.wait_for(g, std::chrono::seconds(10), [&] { return vus.size() >= n; });
      return vus;
    }
  };
  // The call on the calls' channel, its pieces ("1", "2", …) on their own.
  const auto envoyer = [&](Recus& recus, const std::vector<std::pair<std::string, std::string>>& messages) {
    // The label chooses the way in: "appel" goes to the calls' channel and anything else to the
    // pieces', which is also how the last two cases send a message to the wrong one.
    for (const auto& [quoi, texte] : messages)
      (quoi == "appel" ? recevoir_message : recevoir_morceau)(texte, d, recus.pour(quoi));
  };
  using Suite = std::vector<std::pair<std::string, std::string>>;
  {
    Recus r;
    envoyer(r, {{"appel", ouverture("a:1", 9)},
                {"1", morceau("cle", "a:1", "abc", false)},
                {"2", morceau("cle", "a:1", "def", false)},
                {"3", morceau("cle", "a:1", "ghi", true)}});
    auto vus = r.attendre(4);
    // The call and its pieces are answered from different threads, so their order varies; sorting
    // puts the numbered pieces before "appel".
    std::sort(vus.begin(), vus.end());
    EXPECT_EQ(vus, (Suite{{"1", "null"}, {"2", "null"}, {"3", "null"}, {"appel", R"("abcdefghi")"}}));
  }
  // The bad endings. In the first, 3 + 3 bytes pass the 4 announced, and both the piece at fault
  // and the call get the reason. When the page stops, the piece already taken keeps its good
  // answer and only the call fails.
  const struct {
    const char* nom;
    Suite messages;
    Suite attendus;  // sorted
  } cas[] = {
      {"plus qu'annoncé",
       {{"appel", ouverture("b:1", 4)},
        {"1", morceau("cle", "b:1", "abc", false)},
        {"2", morceau("cle", "b:1", "def", true)}},
       {{"1", "*"},  // taken, or dropped with the body: whichever came first
        {"2", "the page sent more bytes than the 4 it announced"},
        {"appel", "the page sent more bytes than the 4 it announced"}}},
      {"moins qu'annoncé",
       {{"appel", ouverture("c:1", 9)}, {"1", morceau("cle", "c:1", "abc", true)}},
       {{"1", "the page's bytes ended before the 9 it announced"},
        {"appel", "the page's bytes ended before the 9 it announced"}}},
      {"la page s'arrête",
       {{"appel", ouverture("d:1", 9)}, {"1", morceau("cle", "d:1", "abc", false)}},
       {{"1", "null"}, {"appel", "the page stopped sending the file's bytes"}}},
      {"morceau sans appel",
       {{"1", morceau("cle", "inconnu", "abc", true)}},
       {{"1", "the write this piece belongs to has ended"}}},
      {"morceau sans la clé", {{"1", morceau("autre", "e:1", "abc", true)}}, {{"1", "Invalid invoke key"}}},
      // Each channel takes its own kind only: neither passes within the other's bound.
      {"appel parmi les morceaux", {{"1", ouverture("g:1", 3)}}, {{"1", "Malformed piece"}}},
      {"morceau parmi les appels", {{"appel", morceau("cle", "g:1", "abc", true)}}, {{"appel", "Malformed call"}}},
  };
  for (const auto& c : cas) {
    Recus r;
    envoyer(r, c.messages);
    auto vus = r.attendre(c.attendus.size());
    std::sort(vus.begin(), vus.end());
    // Where either outcome is correct, the answer received is masked too, so that only its
    // presence counts. Both sizes bound the loop because fewer or more answers than expected may
    // have come.
    for (std::size_t i = 0; i < vus.size() && i < c.attendus.size(); ++i)
      if (c.attendus[i].second == "*") vus[i].second = "*";
    EXPECT_EQ(vus, c.attendus) << c.nom;
  }
  // A body the table refuses never opens: its pieces are refused too.
  Recus r;
  // The table refuses this command before its stream is opened, so the piece finds no stream under
  // that name and is answered as if the write were over.
  envoyer(
      r,
      {{"appel",
        R"({"cle":"cle","commande":"plugin:fs|read_file","cadre":true,"origine":"tilver-app://localhost","flux":"f:1","taille":3})"},
       {"1", morceau("cle", "f:1", "abc", true)}});
  auto vus = r.attendre(2);
  std::sort(vus.begin(), vus.end());
  EXPECT_EQ(vus, (Suite{{"1", "the write this piece belongs to has ended"},
                        {"appel", "Command plugin:fs|read_file not allowed by ACL"}}));
}

// A burst of calls beyond the bridge's lane: each is answered, done in its turn or refused at once
// with words when the lane is full, none ended without an answer; and the pieces of a body on its
// way, which have their own bound, all go through meanwhile.
TEST(MessagePont, RafaleAuDelaDeLaVoie) {
  const TablePermissions t = table_permissions();
  Aiguilleur aig(t);
  PremierRetenu retenu;
  // Answered on the bridge's own thread: the first one holds it until the burst has come.
  aig.enregistrer("plugin:deep-link|get_current", [&](Appel, Reponse r) {
    // The handler runs on the bridge's thread itself, not through sur_la_voie, so holding it here
    // stops the whole lane and lets its queue fill.
    retenu.retenir();
    r.repondre(nullptr);
  });
  aig.enregistrer("plugin:fs|write_file", sur_la_voie(Voie::ecritures, [](Appel a, Reponse r) {
                    std::string lu;
                    // Stops at an error as well as at the end of the body. A read cut short would
                    // answer with less than "abcdef" and so fail the final count.
                    for (auto m = a.flux->suivant(); m && m.valeur(); m = a.flux->suivant()) lu += *m.valeur();
                    r.repondre(lu);
                  }));
  RegistreFlux registre;
  const Destinataire d{aig, "cle", "principale", &registre};
  std::mutex verrou;
  std::condition_variable signal;
  std::map<std::string, int> issues;
  std::size_t recues = 0;
  // The label is captured by value because it is a parameter, gone once this lambda returns, while
  // the answer may come much later; the counts and the lock outlive the lanes' work and are taken
  // by reference.
  const auto reponse = [&](std::string quoi) {
    return Reponse([&, quoi](Resultat<json> r) {
      std::lock_guard g(verrou);
      ++issues[quoi + " " + (r ? r.valeur().dump() : r.erreur())];
      ++recues;
      signal.notify_all();
    });
  };
  const essai::FinDesVoies fin([&retenu] { retenu.lacher(); });
  const std::string appel =
      R"({"cle":"cle","commande":"plugin:deep-link|get_current","cadre":true,"origine":"tilver-app://localhost"})";
  recevoir_message(appel, d, reponse("appel"));
  // The first call must be running, not waiting, before the burst starts; otherwise it would take
  // one of the 1024 places and one more call would be refused.
  retenu.commencee.get_future().wait();
  recevoir_message(ouverture("r:1", 6), d, reponse("ecriture"));
  constexpr int RAFALE = 3000;
  for (int i = 0; i < RAFALE; ++i) {
    recevoir_message(appel, d, reponse("appel"));
    // Sent halfway, after 1501 calls of the burst, when the calls' places are long since full: the
    // piece gets in because pieces are counted under a bound of their own.
    if (i == RAFALE / 2) recevoir_morceau(morceau("cle", "r:1", "abc", false), d, reponse("morceau"));
  }
  recevoir_morceau(morceau("cle", "r:1", "def", true), d, reponse("morceau"));
  const std::string occupe = "appel " + texte_occupe(Voie::pont);
  {
    // The bridge is still held, so nothing but refusals can have been answered: 3000 calls less
    // the 1023 that found a place, or 1977.
    std::lock_guard g(verrou);
    // The calls past the bound, at once; the lane holds the write's call and 1023 more.
    EXPECT_EQ(issues, (std::map<std::string, int>{{occupe, RAFALE - 1023}}));
  }
  retenu.lacher();
  // Declared after the end guard, so this lock is released before the guard waits for the lanes,
  // whose threads may need it to record an answer.
  std::unique_lock g(verrou);
  // The total is the burst plus four: the first call, the write's call and its two pieces.
  signal.wait_for(g, std::chrono::seconds(20), [&] { return recues == RAFALE + 4; });
  // The 1024 calls done are the one held and the 1023 that waited. The write answers "abcdef", so
  // its pieces arrived in order although one was sent in the middle of the burst.
  EXPECT_EQ(issues,
            (std::map<std::string, int>{
                {occupe, RAFALE - 1023}, {"appel null", 1024}, {"morceau null", 2}, {"ecriture \"abcdef\"", 1}}));
}
