/*
 * Drives the update check and the install command against an in-memory HTTP client, so manifest
 * reading, version choice, error texts and refused downloads are tested without a network. The
 * settings hold a reference to that client: a test changes its table between calls and the next
 * command sees the new answer. The last two tests leave HTTP aside and check that simultaneous
 * install calls share one run, with promises fixing the order in which the threads advance.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <map>
#include <thread>

#include <unistd.h>

#include "maj.hpp"
#include "outils_essai.hpp"

using namespace tilver::maj;

namespace {

// A client that answers from a table: address → (status, body), or a transport failure.
struct ClientFactice {
  std::map<std::string, std::pair<long, std::string>> reponses;
  // Address then `accept` value, in call order. It is filled before the lookup, so requests that
  // end in a transport failure are kept too.
  std::vector<std::string> demandes;

  Resultat<ReponseHttp> operator()(const std::string& url, const char* accept, const ReglagesHttp& h) {
    demandes.push_back(url + " " + accept);
    auto it = reponses.find(url);
    if (it == reponses.end()) return Erreur{"error sending request for url (" + url + "): Couldn't connect to server"};
    const std::string& corps = it->second.second;
    // A non-negative destination is a file descriptor: the body goes there and the returned one
    // stays empty. The status plays no part, so the body of a 404 is written as well.
    if (h.destination >= 0) {
      if (::write(h.destination, corps.data(), corps.size()) != static_cast<ssize_t>(corps.size()))
        return Erreur{"write"};
      return ReponseHttp{it->second.first, {}};
    }
    return ReponseHttp{it->second.first, {corps.begin(), corps.end()}};
  }
};

const char* kAdresse = "https://maj.exemple.org/telecharger/mises-a-jour";

// The settings capture the client by reference, so the client must outlive them. Version 2.1.1 is
// what the manifests below are measured against; system and architecture give the platform keys
// `linux-x86_64-app` and `linux-x86_64`.
ReglagesMaj reglages(ClientFactice& client) {
  ReglagesMaj r;
  r.adresses = {kAdresse};
  r.version_courante = "2.1.1";
  r.executable = "/opt/tilver/tilver";
  r.installation = "/opt/tilver";
  r.systeme = "linux";
  r.architecture = "x86_64";
  r.client = [&client](const std::string& u, const char* a, const ReglagesHttp& h) { return client(u, a, h); };
  return r;
}

// Flattens the result to one string so that a table can state successes and failures alike: the
// JSON text, such as `null`, or the message after `erreur: `. Each call has its own client, so no
// answer carries over between cases.
std::string reponse_verifier(long statut, const std::string& corps) {
  ClientFactice client;
  client.reponses[kAdresse] = {statut, corps};
  auto r = commande_verifier(reglages(client));
  return r ? r.valeur().dump() : "erreur: " + r.erreur();
}

}  // namespace

TEST(Manifeste, VerifierRepondSelonLeManifeste) {
  // A fragment without outer braces: the cases that use it put their own fields in front and close
  // the object.
  const std::string paquet =
      R"("platforms":{"linux-x86_64":{"url":"https://p.exemple.org/t.tar.gz","signature":"c2ln"}})";
  struct Cas {
    const char* nom;
    long statut;
    std::string corps;
    std::string attendu;
  };
  // A missing platform wins over the version comparison: 2.0.0 is older than 2.1.1, yet with only
  // a darwin entry it gives the platform error, not `null`. A pre-release is older than its
  // version, so 2.1.1-rc.1 gives `null`. A platform entry without a signature counts as not found,
  // while a manifest without `platforms` gets an error naming the missing field.
  const Cas cas[] = {
      {"204", 204, "", "null"},
      {"500", 500, "{}", "erreur: Could not fetch a valid release JSON from the remote"},
      {"404", 404, "", "erreur: Could not fetch a valid release JSON from the remote"},
      {"v devant, sans notes, plate-forme sans installateur", 200, R"({"version":"vv2.2.0",)" + paquet + "}",
       R"(["2.2.0",""])"},
      {"notes et date", 200,
       R"({"version":"2.2.0","notes":"Corrections.","pub_date":"2026-12-16T08:00:00Z",)" + paquet + "}",
       R"(["2.2.0","Corrections."])"},
      {"name à la place de version", 200, R"({"name":"2.1.2",)" + paquet + "}", R"(["2.1.2",""])"},
      {"clé complète préférée", 200,
       R"({"version":"2.2.0","platforms":{"linux-x86_64":{"url":"https://a/","signature":"x"},"linux-x86_64-app":{"url":"https://b/","signature":"y"}}})",
       R"(["2.2.0",""])"},
      {"même version", 200, R"({"version":"2.1.1",)" + paquet + "}", "null"},
      {"version plus ancienne", 200, R"({"version":"2.0.9",)" + paquet + "}", "null"},
      {"préversion de la même", 200, R"({"version":"2.1.1-rc.1",)" + paquet + "}", "null"},
      {"un correctif de plus", 200, R"({"version":"2.1.2",)" + paquet + "}", R"(["2.1.2",""])"},
      {"plate-forme d'un autre système, même pas plus récente", 200,
       R"({"version":"2.0.0","platforms":{"darwin-aarch64":{"url":"https://a/","signature":"x"}}})",
       "erreur: None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"entrée sans signature", 200, R"({"version":"2.2.0","platforms":{"linux-x86_64":{"url":"https://a/"}}})",
       "erreur: None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"plat sans signature", 200, R"({"version":"2.2.0","url":"https://a/"})",
       "erreur: the `signature` field was not set on the updater response"},
      {"plat sans adresse", 200, R"({"version":"2.2.0","signature":"x"})",
       "erreur: the `url` field was not set on the updater response"},
      {"plat complet", 200, R"({"version":"2.2.0","url":"https://a/","signature":"x","autre":1})", R"(["2.2.0",""])"},
      {"pub_date invalide", 200, R"({"version":"2.2.0","pub_date":"16/12/2026",)" + paquet + "}",
       "erreur: invalid value for `pub_date`: input contains invalid characters"},
      {"sans version", 200, "{" + paquet + "}", "erreur: the `version` field was not set on the updater response"},
  };
  for (const auto& c : cas) EXPECT_EQ(reponse_verifier(c.statut, c.corps), c.attendu) << c.nom;

  // The readers' own messages come through.
  EXPECT_NE(reponse_verifier(200, "pas du JSON").find("parse error"), std::string::npos);
  EXPECT_NE(reponse_verifier(200, R"({"version":"2.2",)" + paquet + "}").find("unexpected end of input"),
            std::string::npos);
  EXPECT_NE(reponse_verifier(200, R"({"version":"2.2.0","url":"relative/p","signature":"x"})")
                .find("invalid value for `url`"),
            std::string::npos);
}

TEST(Manifeste, DemandesEtEchecsDeTransport) {
  ClientFactice client;
  auto r = reglages(client);
  // Placeholders are filled in both spellings, plain braces and percent-encoded ones: target
  // becomes linux, arch x86_64, current_version 2.1.1 and bundle_type app.
  r.adresses = {"https://maj.exemple.org/{{target}}/%7B%7Barch%7D%7D/{{current_version}}?t={{bundle_type}}"};
  auto v = commande_verifier(r);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.erreur(),
            "error sending request for url (https://maj.exemple.org/linux/x86_64/2.1.1?t=app): Couldn't "
            "connect to server");
  EXPECT_EQ(client.demandes,
            std::vector<std::string>{"https://maj.exemple.org/linux/x86_64/2.1.1?t=app application/json"});

  r.adresses = {"http://maj.exemple.org/telecharger/mises-a-jour"};
  EXPECT_EQ(commande_verifier(r).erreur(), "The configured updater endpoint must use a secure protocol like `https`.");
  r.adresses = {};
  EXPECT_EQ(commande_verifier(r).erreur(), "Updater does not have any endpoints set.");
  // The client has no answer for this address, so getting the message about the folder instead of
  // a transport failure shows that the folder is checked first.
  r.adresses = {kAdresse};
  r.installation.clear();  // the system's rule named no install folder
  EXPECT_EQ(commande_verifier(r).erreur(), "Failed to determine updater package extract path.");
}

TEST(Manifeste, TelechargementRefuse) {
  ClientFactice client;
  client.reponses[kAdresse] = {200, R"({"version":"2.2.0","url":"https://p.exemple.org/t.tar.gz","signature":"x"})"};
  client.reponses["https://p.exemple.org/t.tar.gz"] = {404, "absent"};
  auto r = reglages(client);
  // The package is written beside the install folder: a real one, left as it was.
  tilver::essai::DossierTemporaire parent;
  std::filesystem::create_directory(parent.chemin() / "tilver");
  r.executable = parent.chemin() / "tilver" / "tilver";
  r.installation = parent.chemin() / "tilver";
  // Lists what lies beside the install folder. After a refusal, a name other than `tilver` would
  // be a download left behind.
  const auto reste = [&] {
    std::vector<std::string> noms;
    for (const auto& e : std::filesystem::directory_iterator(parent.chemin())) noms.push_back(e.path().filename());
    return noms;
  };
  EXPECT_EQ(commande_installer(r).erreur(), "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(client.demandes.back(), "https://p.exemple.org/t.tar.gz application/octet-stream");
  EXPECT_EQ(reste(), std::vector<std::string>{"tilver"});
  // This status has no standard reason phrase, so the message carries a placeholder instead.
  client.reponses["https://p.exemple.org/t.tar.gz"] = {599, ""};
  EXPECT_EQ(commande_installer(r).erreur(), "`Download request failed with status: 599 <unknown status code>`");
  // The download itself now succeeds and the refusal comes after it; the folder must again hold
  // nothing but the install.
  client.reponses["https://p.exemple.org/t.tar.gz"] = {200, "pas un paquet signé"};
  EXPECT_FALSE(commande_installer(r).ok());
  EXPECT_EQ(reste(), std::vector<std::string>{"tilver"});
  // Having nothing to install is a success with its own value, not an error.
  client.reponses[kAdresse] = {204, ""};
  auto rien = commande_installer(r);
  ASSERT_TRUE(rien.ok());
  EXPECT_EQ(rien.valeur(), Installation::rien_de_nouveau);
}

// Two overlapping calls must end with the result of a single run. The run fails on purpose, to
// show that the waiting call receives the error too.
TEST(Manifeste, InstallationUnique) {
  InstallationUnique unique;
  std::atomic<int> lancees{0};
  // `demarree` tells the test that the run has begun, `liberer` lets it end. A promise accepts one
  // value, so a second run of the job would throw at `set_value`.
  std::promise<void> demarree, liberer;
  auto f = liberer.get_future().share();
  auto travail = [&]() -> Resultat<Installation> {
    ++lancees;
    demarree.set_value();
    f.wait();
    return Erreur{"Failed to move the new app into place"};
  };
  auto premiere = std::async(std::launch::async, [&] { return unique.lancer(travail); });
  demarree.get_future().wait();
  // The release must wait until this call is counted as waiting. Released earlier, the first run
  // could end before the second call arrives, and that call would start a run of its own.
  auto seconde = std::async(std::launch::async, [&] { return unique.lancer(travail); });
  while (unique.en_attente() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  liberer.set_value();
  EXPECT_EQ(premiere.get().erreur(), "Failed to move the new app into place");
  EXPECT_EQ(seconde.get().erreur(), "Failed to move the new app into place");
  EXPECT_EQ(lancees.load(), 1);
}

// A run that throws (a full memory, a filesystem error) neither breaks the next one nor leaves the
// calls that waited for it without its reason.
TEST(Manifeste, InstallationQuiLanceUneExceptionLaisseLaSuivante) {
  InstallationUnique unique;
  std::promise<void> demarree, liberer;
  auto f = liberer.get_future().share();
  auto lance = [&]() -> Resultat<Installation> {
    demarree.set_value();
    f.wait();
    throw std::runtime_error("disque arraché");
  };
  auto premiere = std::async(std::launch::async, [&] { return unique.lancer(lance); });
  demarree.get_future().wait();
  auto seconde = std::async(std::launch::async, [&] { return unique.lancer(lance); });
  while (unique.en_attente() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  liberer.set_value();
  // `get` rethrows what the thread threw. A normal return is recorded as a failure without ending
  // the loop, so both callers are checked.
  for (auto* appel : {&premiere, &seconde}) {
    try {
      appel->get();
      ADD_FAILURE() << "the run's exception was lost";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "disque arraché");
    }
  }
  // The count must be back to zero before the same object is asked for a new run.
  EXPECT_EQ(unique.en_attente(), 0);
  const auto suivante = unique.lancer([]() -> Resultat<Installation> { return Installation{Installation::faite}; });
  ASSERT_TRUE(suivante.ok()) << suivante.erreur();
  EXPECT_EQ(suivante.valeur(), Installation::faite);
}
