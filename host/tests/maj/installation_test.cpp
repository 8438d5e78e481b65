#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "archive_essai.hpp"
#include "extraction.hpp"
#include "installation.hpp"
#include "outils_essai.hpp"
#include "plateforme.hpp"
#include "texte.hpp"

using namespace tilver::maj;
using namespace tilver::essai;
namespace fs = std::filesystem;
using T = EntreeArchive::Type;

namespace {

std::string extraire(const std::vector<EntreeArchive>& entrees, const fs::path& dossier) {
  auto paquet = archive_tgz(entrees);
  auto r = extraire_paquet(paquet, dossier);
  return r ? "ok" : r.erreur();
}

const std::vector<EntreeArchive> kNouvelle = {
    {T::fichier, "tilver", "#!/bin/sh\necho 2.2.0\n", 0755},
    {T::dossier, "partage", "", 0755},
    {T::fichier, "partage/icone.png", "png", 0644},
    {T::lien, "partage/lien", "../tilver", 0777},
};

const OperationsFichiers kSysteme = tilver::plateforme::operations_fichiers();

// An install folder "tilver" holding an old executable, inside a scratch parent.
struct Installation {
  DossierTemporaire parent;
  fs::path dossier = parent.chemin() / "tilver";
  Installation() {
    fs::create_directory(dossier);
    ecrire_fichier(dossier / "tilver", "ancienne");
  }
  std::vector<std::string> reste_du_parent() const {
    std::vector<std::string> noms;
    for (auto& e : fs::directory_iterator(parent.chemin())) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
  }
};

// Runs the check as an ordinary user: root ignores folder permissions, so as root (CI) a child
// hands the scratch folder to "nobody", drops to that user and runs it there. Its exit code.
template <class F>
int comme_utilisateur_ordinaire(const fs::path& dossier, F essai) {
  if (geteuid() != 0) return essai();
  constexpr uid_t personne = 65534;
  (void)!lchown(dossier.c_str(), personne, personne);
  for (const auto& e : fs::recursive_directory_iterator(dossier)) (void)!lchown(e.path().c_str(), personne, personne);
  const pid_t enfant = fork();
  if (enfant == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(personne, personne, personne) != 0 ||
        setresuid(personne, personne, personne) != 0)
      _exit(98);
    _exit(essai());
  }
  int statut = 0;
  if (enfant < 0 || waitpid(enfant, &statut, 0) != enfant || !WIFEXITED(statut)) return -1;
  return WEXITSTATUS(statut);
}

}  // namespace

TEST(Extraction, ContenuFideleEtDroitsGardes) {
  DossierTemporaire d;
  ASSERT_EQ(extraire(kNouvelle, d.chemin()), "ok");
  EXPECT_EQ(lire_fichier(d.chemin() / "tilver"), "#!/bin/sh\necho 2.2.0\n");
  EXPECT_EQ(access((d.chemin() / "tilver").c_str(), X_OK), 0);
  EXPECT_EQ(fs::read_symlink(d.chemin() / "partage/lien"), "../tilver");
  EXPECT_EQ(lire_fichier(d.chemin() / "partage/icone.png"), "png");
  // "./" prefixes and setuid bits as tar gives them
  DossierTemporaire e;
  ASSERT_EQ(extraire({{T::fichier, "./a", "x", 04755}, {T::lien_dur, "./b", "./a"}}, e.chemin()), "ok");
  struct stat st {};
  ASSERT_EQ(stat((e.chemin() / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
  EXPECT_EQ(lire_fichier(e.chemin() / "b"), "x");
}

TEST(Extraction, RienNeSortDuDossier) {
  struct Cas {
    const char* nom;
    std::vector<EntreeArchive> entrees;
    std::string debut;
  };
  const Cas cas[] = {
      {"chemin absolu", {{T::fichier, "/tmp/tilver-evade", "x"}}, "the update package holds a path outside its folder"},
      {"étape ..", {{T::fichier, "a/../../tilver-evade", "x"}}, "the update package holds a path outside its folder"},
      {"lien absolu", {{T::lien, "l", "/etc"}}, "the update package holds a link outside its folder: l"},
      {"lien qui remonte trop",
       {{T::dossier, "d", ""}, {T::lien, "d/l", "../../x"}},
       "the update package holds a link outside"},
      {"lien qui redescend puis remonte",
       {{T::lien, "racine", "."}, {T::lien, "l", "racine/.."}},
       "the update package holds a link outside"},
      {"lien dur vers l'extérieur",
       {{T::lien_dur, "l", "../../etc/passwd"}},
       "the update package holds a link outside"},
      {"lien dur absolu", {{T::lien_dur, "l", "/etc/passwd"}}, "the update package holds a link outside"},
      {"écrire à travers un lien",
       {{T::lien, "l", "."}, {T::fichier, "l/x", "x"}},
       "the update package writes through a link: l/x"},
      {"lien posé à travers un lien",
       {{T::dossier, "d", ""}, {T::lien, "d/l", ".."}, {T::lien, "d/l/m", "../tilver-evade"}},
       "the update package writes through a link: d/l/m"},
      {"lien dur vers un lien",
       {{T::fichier, "a", "x"}, {T::lien, "l", "a"}, {T::lien_dur, "d", "l"}},
       "the update package holds a hard link to a link: d"},
      {"tube nommé", {{T::fifo, "f", ""}}, "the update package holds a special file: f"},
      {"périphérique", {{T::caractere, "c", ""}}, "the update package holds a special file: c"},
  };
  for (const auto& c : cas) {
    DossierTemporaire d;
    auto dossier = d.chemin() / "neuf";
    fs::create_directory(dossier);
    auto r = extraire(c.entrees, dossier);
    EXPECT_NE(r, "ok") << c.nom;
    EXPECT_EQ(r.rfind(c.debut, 0), 0u) << c.nom << ": " << r;
    EXPECT_FALSE(fs::exists(d.chemin() / "tilver-evade")) << c.nom;
  }
  EXPECT_FALSE(fs::exists("/tmp/tilver-evade"));
}

// After extraction every link is checked where it lands, whatever the checks before let through.
TEST(Extraction, LiensVerifiesLaOuIlsArrivent) {
  DossierTemporaire d;
  const fs::path dossier = d.chemin() / "neuf";
  fs::create_directories(dossier / "sous");
  ecrire_fichier(dossier / "a", "x");
  ecrire_fichier(d.chemin() / "dehors", "x");
  fs::create_symlink("../a", dossier / "sous/vers-a");
  fs::create_hard_link(dossier / "a", dossier / "sous/a-aussi");
  fs::create_symlink("absent", dossier / "pendant");
  EXPECT_TRUE(liens_en_place(dossier));

  fs::create_symlink("../vers-dehors", dossier / "sous/relais");
  fs::create_symlink("../dehors", dossier / "vers-dehors");
  EXPECT_EQ(liens_en_place(dossier).erreur().rfind("the update package holds a link outside its folder: ", 0), 0u);
  fs::remove(dossier / "vers-dehors");
  fs::remove(dossier / "sous/relais");
  fs::create_hard_link(d.chemin() / "dehors", dossier / "dur");
  EXPECT_EQ(liens_en_place(dossier).erreur(), "the update package holds a hard link outside its folder");
}

TEST(Extraction, PaquetAbime) {
  DossierTemporaire d;
  auto paquet = archive_tgz(kNouvelle);
  EXPECT_EQ(extraire_paquet(std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}, d.chemin()).erreur(), "invalid gzip header");
  auto tronque = paquet;
  tronque.resize(paquet.size() / 2);
  EXPECT_FALSE(extraire_paquet(tronque, d.chemin()).ok());
  auto modifie = paquet;
  modifie[modifie.size() / 2] ^= 0xff;
  EXPECT_FALSE(extraire_paquet(modifie, d.chemin()).ok());
  LimitesExtraction petites{.octets_max = 4, .entrees_max = 100};
  EXPECT_EQ(extraire_paquet(paquet, d.chemin(), petites).erreur(), "the update package unpacks to more than allowed");
}

TEST(Installation, EchangeAtomique) {
  Installation inst;
  auto r = installer_paquet(archive_tgz(kNouvelle), inst.dossier, {"tilver"}, kSysteme);
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "#!/bin/sh\necho 2.2.0\n");
  EXPECT_EQ(fs::status(inst.dossier).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});  // no temporary folder left
}

TEST(Installation, PaquetSansExecutableRefuseAvantToutEchange) {
  // Without the host, or without the launcher beside it.
  const struct {
    std::vector<EntreeArchive> paquet;
    std::vector<std::string> executables;
    std::string manquant;
  } cas[] = {
      {{{T::fichier, "autre", "x"}}, {"tilver"}, "tilver"},
      {{{T::fichier, "tilver", "x"}}, {"tilver", "tilver-lanceur"}, "tilver-lanceur"},
  };
  for (const auto& c : cas) {
    Installation inst;
    auto r = installer_paquet(archive_tgz(c.paquet), inst.dossier, c.executables, kSysteme);
    EXPECT_EQ(r.erreur(), "the update package does not hold the application's executable " + c.manquant);
    EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "ancienne");
    EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
  }
}

TEST(Installation, RepliParDeplacementsQuandLEchangeEchoue) {
  Installation inst;
  auto ops = kSysteme;
  ops.echanger = [](const fs::path&, const fs::path&) { return EINVAL; };
  ASSERT_TRUE(installer_paquet(archive_tgz(kNouvelle), inst.dossier, {"tilver"}, ops).ok());
  EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "#!/bin/sh\necho 2.2.0\n");
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
}

TEST(Installation, DeuxiemeDeplacementRateRemetLAncienne) {
  Installation inst;
  auto ops = kSysteme;
  auto systeme = ops.deplacer;
  ops.echanger = [](const fs::path&, const fs::path&) { return EXDEV; };
  ops.deplacer = [&](const fs::path& a, const fs::path& b) {
    return b == inst.dossier && a.filename() != "current_app" ? EIO : systeme(a, b);
  };
  EXPECT_EQ(installer_paquet(archive_tgz(kNouvelle), inst.dossier, {"tilver"}, ops).erreur(),
            "Input/output error (os error 5)");
  EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "ancienne");
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
}

TEST(Installation, AncienneLaisseeAPartQuandRienNeRevient) {
  Installation inst;
  auto ops = kSysteme;
  auto systeme = ops.deplacer;
  ops.echanger = [](const fs::path&, const fs::path&) { return EXDEV; };
  ops.deplacer = [&](const fs::path& a, const fs::path& b) { return b == inst.dossier ? EIO : systeme(a, b); };
  auto r = installer_paquet(archive_tgz(kNouvelle), inst.dossier, {"tilver"}, ops);
  auto laissee = inst.parent.chemin() / "tilver (previous version)";
  EXPECT_EQ(r.erreur(),
            "failed to install the update and to restore the previous app, which was left at " + laissee.string());
  EXPECT_EQ(lire_fichier(laissee / "tilver"), "ancienne");
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver (previous version)"});
}

TEST(Installation, SansPermissionRienNeChange) {
  Installation inst;
  const auto paquet = archive_tgz(kNouvelle);
  fs::permissions(inst.parent.chemin(), fs::perms::owner_read | fs::perms::owner_exec);
  const int issue = comme_utilisateur_ordinaire(inst.parent.chemin(), [&] {
    auto r = installer_paquet(paquet, inst.dossier, {"tilver"}, kSysteme);
    if (!r) std::fprintf(stderr, "%s\n", r.erreur().c_str());
    return !r && r.erreur() == "Failed to move the new app into place" ? 0 : 1;
  });
  fs::permissions(inst.parent.chemin(), fs::perms::owner_all);
  EXPECT_EQ(issue, 0);
  EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "ancienne");
}

TEST(Installation, EchangeRefuseFauteDePermission) {
  Installation inst;
  auto ops = kSysteme;
  ops.echanger = [](const fs::path&, const fs::path&) { return EACCES; };
  EXPECT_EQ(installer_paquet(archive_tgz(kNouvelle), inst.dossier, {"tilver"}, ops).erreur(),
            "Failed to move the new app into place");
  EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "ancienne");
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
}

// An entry the disk refuses (a name longer than any folder allows) must fail the whole install.
TEST(Installation, EntreeImpossibleAEcrireGardeLaVersionEnPlace) {
  Installation inst;
  auto entrees = kNouvelle;
  entrees.push_back({T::fichier, "partage/" + std::string(300, 'n'), "x"});
  auto r = installer_paquet(archive_tgz(entrees), inst.dossier, {"tilver"}, kSysteme);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "ancienne");
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
}

TEST(Installation, RestesDUneMiseAJourInterrompueEffaces) {
  Installation inst;
  const fs::path p = inst.parent.chemin();
  fs::create_directories(p / ".tilver-maj-a1b2c3/partage");
  ecrire_fichier(p / ".tilver-paquet-d4e5f6", "paquet à moitié reçu");
  fs::create_directories(p / ".tilver-ancien-g7h8i9");
  fs::create_directories(p / ".tilver-ancien-j0k1l2/current_app");  // named in an error: kept
  ecrire_fichier(p / ".tilver-maj-notes", "autre chose");           // not one of ours
  auto en_cours = fichier_temporaire(inst.dossier, "paquet");       // another instance's download
  ASSERT_TRUE(en_cours.ok());
  nettoyer_restes(inst.dossier);
  EXPECT_EQ(inst.reste_du_parent(), (std::vector<std::string>{".tilver-ancien-j0k1l2", ".tilver-maj-notes",
                                                              en_cours.valeur().chemin.filename().string(), "tilver"}));
}

namespace {

// Installs the package without the atomic exchange in a child killed at the step `tuer` names
// ("second déplacement", before the new folder moves in; "vidage du parent", after both moves):
// the folders beside the install folder as such a kill leaves them. Whether it died there.
bool tue_pendant_le_repli(const Installation& inst, const std::string& tuer) {
  const auto paquet = archive_tgz(kNouvelle);
  const pid_t enfant = fork();
  if (enfant == 0) {
    auto ops = kSysteme;
    ops.echanger = [](const fs::path&, const fs::path&) { return EXDEV; };
    ops.deplacer = [&, n = 0](const fs::path& a, const fs::path& b) mutable {
      if (++n == 2 && tuer == "second déplacement") raise(SIGKILL);
      return kSysteme.deplacer(a, b);
    };
    ops.vider_dossier = [&](const fs::path& d) {
      if (tuer == "vidage du parent") raise(SIGKILL);
      return kSysteme.vider_dossier(d);
    };
    static_cast<void>(installer_paquet(paquet, inst.dossier, {"tilver"}, ops));
    _exit(0);
  }
  int statut = 0;
  return enfant > 0 && waitpid(enfant, &statut, 0) == enfant && WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL;
}

// What the host does at its start, on this install folder.
void demarrer(const Installation& inst) {
  reprendre_echange(inst.dossier, {"tilver"}, kSysteme);
  nettoyer_restes(inst.dossier);
}

}  // namespace

// Where the exchange is missing, a kill between the two moves leaves no install folder: the next
// start finishes the swap when the new folder is whole, else puts the previous version back; a
// kill after both moves leaves a whole install, whose previous version then goes.
TEST(Installation, EchangeInterrompuRepriseAuDemarrage) {
  const std::string nouvelle = "#!/bin/sh\necho 2.2.0\n";
  const struct {
    const char* nom;
    const char* tuer;
    bool nouvelle_abimee;  // its executable lost after the kill
    std::string attendue;
  } cas[] = {
      {"entre les deux déplacements", "second déplacement", false, nouvelle},
      {"entre les deux, la nouvelle abîmée", "second déplacement", true, "ancienne"},
      {"après les deux déplacements", "vidage du parent", false, nouvelle},
  };
  for (const auto& c : cas) {
    Installation inst;
    ASSERT_TRUE(tue_pendant_le_repli(inst, c.tuer)) << c.nom;
    EXPECT_EQ(fs::exists(inst.dossier), std::string(c.tuer) != "second déplacement") << c.nom;
    std::vector<std::string> laisses;  // the new folder and the previous one kept aside
    for (const std::string& nom : inst.reste_du_parent()) {
      if (nom == "tilver") continue;
      laisses.push_back(nom.substr(0, nom.rfind('-')));
      if (c.nouvelle_abimee && laisses.back() == ".tilver-maj") fs::remove(inst.parent.chemin() / nom / "tilver");
    }
    EXPECT_EQ(laisses,
              (c.tuer == std::string("second déplacement") ? std::vector<std::string>{".tilver-ancien", ".tilver-maj"}
                                                           : std::vector<std::string>{".tilver-ancien"}))
        << c.nom;
    demarrer(inst);
    EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), c.attendue) << c.nom;
    if (c.attendue == nouvelle) { EXPECT_EQ(lire_fichier(inst.dossier / "partage/icone.png"), "png") << c.nom; }
    EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"}) << c.nom;
  }
}

// Nothing interrupted, or another instance's swap under way (its folders locked): the start
// leaves every folder as it is.
TEST(Installation, RepriseSansRienDInterrompu) {
  {
    Installation inst;
    demarrer(inst);
    EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "ancienne");
    EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
  }
  Installation inst;
  auto neuf = dossier_temporaire(inst.dossier, "maj");
  auto ancien = dossier_temporaire(inst.dossier, "ancien");
  ASSERT_TRUE(neuf.ok() && ancien.ok());
  ecrire_fichier(neuf.valeur().chemin / "tilver", "nouvelle");
  fs::create_symlink(neuf.valeur().chemin.filename(), ancien.valeur().chemin / "new_app");
  fs::rename(inst.dossier, ancien.valeur().chemin / "current_app");
  demarrer(inst);
  EXPECT_FALSE(fs::exists(inst.dossier));
  EXPECT_EQ(lire_fichier(ancien.valeur().chemin / "current_app/tilver"), "ancienne");
  EXPECT_EQ(lire_fichier(neuf.valeur().chemin / "tilver"), "nouvelle");
}

// A host started from a folder an interrupted swap left knows the install folder it was for.
TEST(Installation, DossierDInstallationDUnDemarrage) {
  const fs::path p = "/opt/app";
  const std::pair<fs::path, fs::path> cas[] = {
      {p / "tilver", p / "tilver"},
      {p / ".tilver-maj-a1B2c3", p / "tilver"},
      {p / ".tilver-ancien-a1B2c3/current_app", p / "tilver"},
      {p / ".tilver-ancien-a1B2c3", p / ".tilver-ancien-a1B2c3"},
      {p / ".tilver-maj-court", p / ".tilver-maj-court"},
      {p / ".tilver-paquet-a1B2c3", p / ".tilver-paquet-a1B2c3"},
      {p / ".tilver-maj-a1B2c3/current_app", p / ".tilver-maj-a1B2c3/current_app"},
  };
  for (const auto& [dossier, attendu] : cas) EXPECT_EQ(installation_de(dossier), attendu) << dossier;
}

// What reaches the disk, in order: the new folder whole before it goes live, then the names the
// swap (or the moves that stand in for it) changed in the parent.
TEST(Installation, SurLeDisqueAvantEtApresLEchange) {
  const struct {
    const char* nom;
    int echange;  // what the swap answers
  } cas[] = {{"échange", 0}, {"déplacements", EXDEV}};
  for (const auto& c : cas) {
    Installation inst;
    std::vector<std::string> suite;
    auto ops = kSysteme;
    const auto nom = [&](const fs::path& p) {
      return p == inst.dossier ? std::string("installation") : p == inst.parent.chemin() ? "parent" : "temporaire";
    };
    ops.echanger = [&, systeme = kSysteme.echanger](const fs::path& a, const fs::path& b) {
      suite.push_back("échanger");
      return c.echange != 0 ? c.echange : systeme(a, b);
    };
    ops.deplacer = [&, systeme = kSysteme.deplacer](const fs::path& a, const fs::path& b) {
      suite.push_back("déplacer");
      return systeme(a, b);
    };
    ops.vider_arborescence = [&, systeme = kSysteme.vider_arborescence](const fs::path& d) {
      // Whole by then: the executable is in it.
      suite.push_back("vider " + nom(d) + (fs::exists(d / "tilver") ? " complet" : " incomplet"));
      return systeme(d);
    };
    ops.vider_dossier = [&, systeme = kSysteme.vider_dossier](const fs::path& d) {
      suite.push_back("vider " + nom(d));
      return systeme(d);
    };
    ASSERT_TRUE(installer_paquet(archive_tgz(kNouvelle), inst.dossier, {"tilver"}, ops).ok()) << c.nom;
    const std::vector<std::string> attendue =
        c.echange == 0
            ? std::vector<std::string>{"vider temporaire complet", "échanger", "vider parent"}
            : std::vector<std::string>{"vider temporaire complet", "échanger", "déplacer", "déplacer", "vider parent"};
    EXPECT_EQ(suite, attendue) << c.nom;
  }
  // A new folder that cannot be put on the disk never goes live.
  Installation inst;
  auto ops = kSysteme;
  ops.vider_arborescence = [](const fs::path&) { return EIO; };
  EXPECT_EQ(installer_paquet(archive_tgz(kNouvelle), inst.dossier, {"tilver"}, ops).erreur(),
            "Input/output error (os error 5)");
  EXPECT_EQ(lire_fichier(inst.dossier / "tilver"), "ancienne");
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
}

namespace {

// Runs the check in a child that has a private mount namespace (as root, or as root of a user
// namespace of its own) with a small tmpfs on the folder; its report, or nothing when the system
// allows no such namespace here.
std::optional<std::string> sur_un_petit_disque(const fs::path& dossier, const std::function<std::string()>& essai) {
  int tube[2];
  if (pipe(tube) != 0) return std::nullopt;
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t enfant = fork();
  if (enfant == 0) {
    close(tube[0]);
    const auto dire = [&](const std::string& t) {
      (void)!write(tube[1], t.data(), t.size());
      _exit(0);
    };
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(3);
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tilver-essai", dossier.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
      _exit(3);
    dire(essai());
  }
  close(tube[1]);
  std::string rapport;
  char tampon[512];
  for (ssize_t n; (n = read(tube[0], tampon, sizeof tampon)) > 0;) rapport.append(tampon, static_cast<std::size_t>(n));
  close(tube[0]);
  int statut = 0;
  waitpid(enfant, &statut, 0);
  if (WIFEXITED(statut) && WEXITSTATUS(statut) == 3) return std::nullopt;
  return rapport;
}

}  // namespace

// The disk fills while the package is unpacked: the person reads so, in French, and the installed
// version stays with nothing left beside it.
TEST(Installation, DisquePleinPendantLExtraction) {
  DossierTemporaire d;
  std::string gros(1u << 20, '\0');
  for (std::size_t i = 0; i < gros.size(); ++i) gros[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto entrees = kNouvelle;
  entrees.push_back({T::fichier, "partage/gros.bin", gros, 0644});
  const auto paquet = archive_tgz(entrees);
  const auto rapport = sur_un_petit_disque(d.chemin(), [&] {
    const fs::path dossier = d.chemin() / "tilver";
    fs::create_directory(dossier);
    ecrire_fichier(dossier / "tilver", "ancienne");
    auto r = installer_paquet(paquet, dossier, {"tilver"}, kSysteme);
    std::string reste;
    for (const auto& e : fs::directory_iterator(d.chemin())) reste += e.path().filename().string() + ";";
    return (r ? std::string("ok") : r.erreur()) + "\n" + lire_fichier(dossier / "tilver") + "\n" + reste;
  });
  if (!rapport) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(*rapport, std::string(TEXTE_DISQUE_PLEIN) + "\nancienne\ntilver;");
}
