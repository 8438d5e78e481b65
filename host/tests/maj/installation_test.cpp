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

// An install folder "tilver" holding an old executable, or a whole version, inside a scratch parent.
struct Installation {
  DossierTemporaire parent;
  fs::path dossier = parent.chemin() / "tilver";
  Installation() {
    fs::create_directory(dossier);
    ecrire_fichier(dossier / "tilver", "ancienne");
  }
  explicit Installation(const std::vector<EntreeArchive>& version) {
    fs::create_directory(dossier);
    EXPECT_TRUE(extraire_paquet(archive_tgz(version), dossier).ok());
  }
  std::vector<std::string> reste_du_parent() const {
    std::vector<std::string> noms;
    for (auto& e : fs::directory_iterator(parent.chemin())) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
  }
};

// The executables of a whole version: the launcher that the desktop entry names, and the host that
// the bus service names, which says its version and the one its folder's files hold.
std::string lanceur_essai() {
#ifdef TILVER_LANCEUR
  return lire_fichier(TILVER_LANCEUR);
#else
  return "#!/bin/sh\nexec \"$(dirname \"$(readlink -f \"$0\")\")/tilver\" \"$@\"\n";
#endif
}

std::vector<EntreeArchive> version_entiere(const std::string& v) {
  return {
      {T::fichier, "tilver",
       "#!/bin/sh\nd=$(dirname \"$(readlink -f \"$0\")\")\necho \"" + v + " $(cat \"$d/partage/version\")\"\n", 0755},
      {T::fichier, "tilver-lanceur", lanceur_essai(), 0755},
      {T::dossier, "partage", "", 0755},
      {T::fichier, "partage/version", v, 0644}};
}

const std::vector<std::string> kExecutables = {"tilver", "tilver-lanceur"};

// What the version `v` prints once started.
std::string lance(const std::string& v) { return v + " " + v + "\n"; }

// What each path that starts the app starts: the launcher, as the desktop entry runs it, and the
// host, as the bus service does.
std::pair<std::string, std::string> demarre(const Installation& inst) {
  return {sortie_de({(inst.dossier / "tilver-lanceur").string()}), sortie_de({(inst.dossier / "tilver").string()})};
}

// The install folder's entries, its version folders' random part left out.
std::vector<std::string> contenu(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (auto& e : fs::directory_iterator(dossier)) {
    const std::string nom = e.path().filename().string();
    noms.push_back(nom.rfind("version-", 0) == 0 ? std::string("version-…") : nom);
  }
  std::sort(noms.begin(), noms.end());
  return noms;
}

const std::vector<std::string> kParLeLien = {"actuelle", "tilver", "tilver-lanceur", "version-…"};
const std::vector<std::string> kEnPlace = {"partage", "tilver", "tilver-lanceur"};

// A file system that cannot exchange two folders.
OperationsFichiers sans_echange() {
  auto ops = kSysteme;
  ops.echanger = [](const fs::path&, const fs::path&) { return EINVAL; };
  return ops;
}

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

// Without the exchange the install folder goes by a link to a folder of its version, and stays so:
// every later update moves the link, whether the file system can exchange folders or not.
TEST(Installation, SansEchangeParUnLien) {
  Installation inst(version_entiere("ancienne"));
  ASSERT_TRUE(installer_paquet(archive_tgz(version_entiere("2.2.0")), inst.dossier, kExecutables, sans_echange()).ok());
  EXPECT_EQ(demarre(inst), std::make_pair(lance("2.2.0"), lance("2.2.0")));
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
  EXPECT_EQ(contenu(inst.dossier), kParLeLien);
  EXPECT_FALSE(fs::is_symlink(inst.dossier));  // the path the desktop entry and the bus service name
  ASSERT_TRUE(installer_paquet(archive_tgz(version_entiere("2.3.0")), inst.dossier, kExecutables, kSysteme).ok());
  EXPECT_EQ(demarre(inst), std::make_pair(lance("2.3.0"), lance("2.3.0")));
  EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"});
  EXPECT_EQ(contenu(inst.dossier), kParLeLien);
}

namespace {

// What the host does at its start, on this install folder.
void demarrer(const Installation& inst, const std::vector<std::string>& executables = {"tilver"}) {
  reprendre_echange(inst.dossier, executables, kSysteme);
  nettoyer_restes(inst.dossier);
}

}  // namespace

// Without the exchange, a rename that fails, whichever it is, fails the install with the system's
// words and leaves every path on the version in place; the next try goes through.
TEST(Installation, SansEchangeUnEchecAChaqueEtapeLaisseLaVersionEnPlace) {
  for (int rate = 1;; ++rate) {
    Installation inst(version_entiere("ancienne"));
    auto ops = sans_echange();
    ops.deplacer = [&, n = 0](const fs::path& a, const fs::path& b) mutable {
      return ++n == rate ? EIO : kSysteme.deplacer(a, b);
    };
    auto r = installer_paquet(archive_tgz(version_entiere("2.2.0")), inst.dossier, kExecutables, ops);
    if (r.ok()) {
      EXPECT_GT(rate, 3);  // the links' renames, then the one that moves them all
      break;
    }
    EXPECT_EQ(r.erreur(), "Input/output error (os error 5)") << rate;
    EXPECT_EQ(demarre(inst), std::make_pair(lance("ancienne"), lance("ancienne"))) << rate;
    EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"}) << rate;
    demarrer(inst, kExecutables);
    EXPECT_EQ(demarre(inst), std::make_pair(lance("ancienne"), lance("ancienne"))) << rate;
    ASSERT_TRUE(
        installer_paquet(archive_tgz(version_entiere("2.2.0")), inst.dossier, kExecutables, sans_echange()).ok())
        << rate;
    EXPECT_EQ(demarre(inst), std::make_pair(lance("2.2.0"), lance("2.2.0"))) << rate;
    EXPECT_EQ(contenu(inst.dossier), kParLeLien) << rate;
  }
}

// A folder the person may not write: the parent (where the exchange is made), or, without the
// exchange, the install folder (where the link is): the install fails with the fixed text and
// every path keeps its version.
TEST(Installation, SansPermissionRienNeChange) {
  const struct {
    const char* nom;
    bool echange;
    bool parent;  // the parent read-only, else the install folder
  } cas[] = {{"parent", true, true}, {"dossier d'installation, sans échange", false, false}};
  const auto paquet = archive_tgz(version_entiere("2.2.0"));
  for (const auto& c : cas) {
    Installation inst(version_entiere("ancienne"));
    const fs::path ferme = c.parent ? inst.parent.chemin() : inst.dossier;
    fs::permissions(ferme, fs::perms::owner_read | fs::perms::owner_exec);
    const int issue = comme_utilisateur_ordinaire(inst.parent.chemin(), [&] {
      auto r = installer_paquet(paquet, inst.dossier, kExecutables, c.echange ? kSysteme : sans_echange());
      if (!r) std::fprintf(stderr, "%s\n", r.erreur().c_str());
      return !r && r.erreur() == "Failed to move the new app into place" ? 0 : 1;
    });
    fs::permissions(ferme, fs::perms::owner_all);
    EXPECT_EQ(issue, 0) << c.nom;
    EXPECT_EQ(demarre(inst), std::make_pair(lance("ancienne"), lance("ancienne"))) << c.nom;
    EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"}) << c.nom;
  }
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

// The operation, with the step `etape` before and after it.
template <class F>
F entre_etapes(F operation, const std::function<void()>& etape) {
  return [operation, etape](const auto&... a) {
    etape();
    const int r = operation(a...);
    etape();
    return r;
  };
}

// Installs the package in a child that a kill stops at its `tuer`-th step (just before or just after
// an operation on the file system), as a crash or a power cut would. Whether it died there, else it
// went through to its end.
bool tue_a_l_etape(const Installation& inst, const std::vector<std::uint8_t>& paquet, const OperationsFichiers& systeme,
                   int tuer) {
  const pid_t enfant = fork();
  if (enfant == 0) {
    int n = 0;
    const std::function<void()> etape = [&] {
      if (++n == tuer) raise(SIGKILL);
    };
    const OperationsFichiers ops{entre_etapes(systeme.echanger, etape), entre_etapes(systeme.deplacer, etape),
                                 entre_etapes(systeme.vider_arborescence, etape),
                                 entre_etapes(systeme.vider_dossier, etape)};
    static_cast<void>(installer_paquet(paquet, inst.dossier, kExecutables, ops));
    _exit(0);
  }
  int statut = 0;
  return enfant > 0 && waitpid(enfant, &statut, 0) == enfant && WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL;
}

}  // namespace

// An update killed at any step, with or without the exchange, from a folder that holds its version
// or one that goes by the link: the launcher, as the desktop entry starts it, and the host, as the
// bus service does, both start the previous version or the new one, whole. The host's start then
// finishes or undoes what was left, and the next update goes through.
TEST(Installation, CoupeeAChaqueEtapeUneVersionEntiereDemarre) {
  const struct {
    const char* nom;
    bool echange;
    bool par_le_lien;  // the folder already goes by the link
  } cas[] = {
      {"échange", true, false},
      {"sans échange", false, false},
      {"par le lien, sans échange", false, true},
      {"par le lien, avec échange", true, true},
  };
  const auto paquet = archive_tgz(version_entiere("2.2.0"));
  const auto ancienne = std::make_pair(lance("ancienne"), lance("ancienne"));
  const auto nouvelle = std::make_pair(lance("2.2.0"), lance("2.2.0"));
  for (const auto& c : cas) {
    const OperationsFichiers systeme = c.echange ? kSysteme : sans_echange();
    int etapes = 0;
    bool vue_nouvelle = false;
    for (int tuer = 1;; ++tuer) {
      Installation inst(version_entiere("ancienne"));
      if (c.par_le_lien) {
        ASSERT_TRUE(
            installer_paquet(archive_tgz(version_entiere("ancienne")), inst.dossier, kExecutables, sans_echange())
                .ok());
      }
      if (!tue_a_l_etape(inst, paquet, systeme, tuer)) break;
      etapes = tuer;
      const auto lances = demarre(inst);
      EXPECT_TRUE(lances == ancienne || lances == nouvelle)
          << c.nom << ", tué à l'étape " << tuer << " : " << lances.first << " / " << lances.second;
      EXPECT_TRUE(lances == nouvelle || !vue_nouvelle) << c.nom << ", tué à l'étape " << tuer;
      vue_nouvelle = vue_nouvelle || lances == nouvelle;
      demarrer(inst, kExecutables);
      EXPECT_EQ(demarre(inst), lances) << c.nom << ", tué à l'étape " << tuer;
      EXPECT_EQ(inst.reste_du_parent(), std::vector<std::string>{"tilver"}) << c.nom << ", tué à l'étape " << tuer;
      EXPECT_EQ(contenu(inst.dossier), fs::is_symlink(inst.dossier / "actuelle") ? kParLeLien : kEnPlace)
          << c.nom << ", tué à l'étape " << tuer;
      ASSERT_TRUE(installer_paquet(archive_tgz(version_entiere("2.3.0")), inst.dossier, kExecutables, systeme).ok())
          << c.nom << ", tué à l'étape " << tuer;
      EXPECT_EQ(demarre(inst), std::make_pair(lance("2.3.0"), lance("2.3.0"))) << c.nom << ", tué à l'étape " << tuer;
    }
    EXPECT_TRUE(vue_nouvelle) << c.nom;
    std::printf("%s : tuée à chacune de ses %d étapes\n", c.nom, etapes);
  }
}

namespace {

// What an earlier version's swap by two moves left when a kill cut it: the install folder moved
// into the previous version's place beside it, and, when `les_deux`, the new one moved in.
void laisser_deux_deplacements(const Installation& inst, bool les_deux, bool nouvelle_abimee) {
  auto neuf = dossier_temporaire(inst.dossier, "maj");
  auto ancien = dossier_temporaire(inst.dossier, "ancien");
  ASSERT_TRUE(neuf.ok() && ancien.ok());
  neuf.valeur().garder = ancien.valeur().garder = true;
  ASSERT_TRUE(extraire_paquet(archive_tgz(kNouvelle), neuf.valeur().chemin).ok());
  if (nouvelle_abimee) fs::remove(neuf.valeur().chemin / "tilver");
  fs::create_symlink(neuf.valeur().chemin.filename(), ancien.valeur().chemin / "new_app");
  fs::rename(inst.dossier, ancien.valeur().chemin / "current_app");
  if (les_deux) fs::rename(neuf.valeur().chemin, inst.dossier);
}

}  // namespace

// An earlier version moved the install folder aside, then the new one in: after a kill between the
// two, the next start finishes the swap when the new folder is whole, else puts the previous version
// back; after a kill once both were made, the previous version goes.
TEST(Installation, DeuxDeplacementsDUneVersionPrecedenteReprisAuDemarrage) {
  const std::string nouvelle = "#!/bin/sh\necho 2.2.0\n";
  const struct {
    const char* nom;
    bool les_deux;
    bool nouvelle_abimee;
    std::string attendue;
  } cas[] = {
      {"entre les deux déplacements", false, false, nouvelle},
      {"entre les deux, la nouvelle abîmée", false, true, "ancienne"},
      {"après les deux déplacements", true, false, nouvelle},
  };
  for (const auto& c : cas) {
    Installation inst;
    laisser_deux_deplacements(inst, c.les_deux, c.nouvelle_abimee);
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
      {p / "tilver/version-a1B2c3", p / "tilver"},
      {p / "tilver/version-court", p / "tilver/version-court"},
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
// exchange changed in the parent, or, without it, the links and the version folders in the install
// folder before the link that names the new version, then that link.
TEST(Installation, SurLeDisqueAvantEtApresLEchange) {
  const struct {
    const char* nom;
    int echange;  // what the swap answers
  } cas[] = {{"échange", 0}, {"lien", EINVAL}};
  for (const auto& c : cas) {
    Installation inst;
    std::vector<std::string> suite;
    auto ops = kSysteme;
    const auto nom = [&](const fs::path& p) {
      return p == inst.dossier                 ? std::string("installation")
             : p == inst.parent.chemin()       ? "parent"
             : p.parent_path() == inst.dossier ? "version"
                                               : "temporaire";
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
        c.echange == 0 ? std::vector<std::string>{"vider temporaire complet", "échanger", "vider parent"}
                       : std::vector<std::string>{"vider temporaire complet", "échanger", "vider version complet",
                                                  "vider version complet",    "déplacer", "déplacer",
                                                  "vider installation",       "déplacer", "vider installation"};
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
