/*
 * Checks for a newer release and installs it, driven by one settings object. The check asks the
 * endpoints in turn for a manifest, compares its version with the running one and picks this
 * machine's package. The install repeats that check, downloads the package to a temporary file,
 * maps it, verifies the mapped bytes, and hands those same bytes to the installer. Failures travel
 * upward as Resultat values. Concurrent install calls share one run through a mutex and a shared
 * future, and the relaunch helpers are separate steps for the caller to run afterwards.
 */
#include "maj.hpp"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "minisign.hpp"
#include "texte.hpp"
#include "version.hpp"

extern char** environ;

namespace tilver::maj {
namespace {

// Moves past each inserted value, so a value that itself contains the searched text is not
// expanded again. The searched text must not be empty.
void remplacer_tout(std::string& s, const std::string& quoi, const std::string& par) {
  for (std::size_t pos = 0; (pos = s.find(quoi, pos)) != std::string::npos; pos += par.size())
    s.replace(pos, quoi.size(), par);
}

// A file's bytes, mapped read-only: the page cache holds them, not the heap.
struct ProjectionFichier {
  // MAP_FAILED means nothing is mapped: the state of an empty file, of a failed mapping and of a
  // moved-from object. The destructor and octets() both test for it.
  void* adresse = MAP_FAILED;
  std::size_t taille = 0;

  static Resultat<ProjectionFichier> de(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return erreur_systeme(errno);
    ProjectionFichier p;
    p.taille = static_cast<std::size_t>(st.st_size);
    // mmap refuses a zero length, so an empty file is a success with no mapping, and octets()
    // gives an empty span.
    if (p.taille == 0) return p;
    p.adresse = ::mmap(nullptr, p.taille, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p.adresse == MAP_FAILED) return erreur_systeme(errno);
    return p;
  }
  ProjectionFichier() = default;
  // Emptying the source leaves one owner of the mapping; otherwise both destructors would unmap
  // the same range.
  ProjectionFichier(ProjectionFichier&& o) noexcept
      : adresse(std::exchange(o.adresse, MAP_FAILED)), taille(std::exchange(o.taille, 0)) {}
  ProjectionFichier(const ProjectionFichier&) = delete;
  ProjectionFichier& operator=(const ProjectionFichier&) = delete;
  ~ProjectionFichier() {
    if (adresse != MAP_FAILED) ::munmap(adresse, taille);
  }
  std::span<const std::uint8_t> octets() const {
    if (adresse == MAP_FAILED) return {};
    return {static_cast<const std::uint8_t*>(adresse), taille};
  }
};

struct Controle {
  std::filesystem::path installation;
};

// Turns down unusable settings before any request goes out. The prefix is tested on the addresses
// as configured, before their templates are filled, and one failing address refuses the whole
// list.
Resultat<Controle> preparer(const ReglagesMaj& r) {
  if (r.adresses.empty()) return Erreur{"Updater does not have any endpoints set."};
  for (const auto& a : r.adresses)
    if (a.rfind("https://", 0) != 0)
      return Erreur{"The configured updater endpoint must use a secure protocol like `https`."};
  if (r.installation.empty()) return Erreur{"Failed to determine updater package extract path."};
  return Controle{r.installation};
}

}  // namespace

// Chosen when compiling, so an i386 build running on a 64-bit kernel still answers "i686" and asks
// for a package of its own kind. uname is asked just for architectures not listed here.
std::string architecture_de_construction() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  utsname u{};
  return uname(&u) == 0 ? u.machine : "unknown";
#endif
}

// The order matters: choisir_paquet takes the first key that fits, so the key naming the installer
// goes before the general one.
std::vector<std::string> cles_plateforme(const ReglagesMaj& r) {
  std::string arch = r.architecture.empty() ? architecture_de_construction() : r.architecture;
  std::string base = r.systeme + "-" + arch;
  return {base + "-" + r.installateur, base};
}

// Each name is looked for with plain braces and with percent-encoded ones, since an address may
// have been encoded before it reached the settings. For example
// "{{target}}/{{arch}}/{{current_version}}" becomes "linux/x86_64/2.1.1".
std::string remplacer_gabarits(std::string adresse, const ReglagesMaj& r) {
  std::string arch = r.architecture.empty() ? architecture_de_construction() : r.architecture;
  const std::pair<const char*, std::string> valeurs[] = {
      {"current_version", r.version_courante}, {"target", r.systeme}, {"arch", arch}, {"bundle_type", r.installateur}};
  for (const auto& [nom, valeur] : valeurs) {
    remplacer_tout(adresse, std::string("{{") + nom + "}}", valeur);
    remplacer_tout(adresse, std::string("%7B%7B") + nom + "%7D%7D", valeur);
  }
  return adresse;
}

// The first endpoint that gives a readable manifest decides; later ones are fallbacks, not
// compared for a higher version.
Resultat<std::optional<MiseAJourDispo>> verifier(const ReglagesMaj& r) {
  auto controle = preparer(r);
  if (!controle) return Erreur{controle.erreur()};
  auto courante = lire_version(r.version_courante);
  if (!courante) return Erreur{courante.erreur()};

  ReglagesHttp http = r.http;
  // Lowers the limit to 4 MiB (4 × 1,048,576 bytes) but never raises a smaller configured one. The
  // change is made on a copy, so the package download keeps its own limit.
  http.taille_max = std::min<std::uint64_t>(http.taille_max, 4u << 20);  // a manifest is small
  std::optional<std::string> erreur;
  std::optional<Manifeste> manifeste;
  for (const auto& modele : r.adresses) {
    auto reponse = r.client(remplacer_gabarits(modele, r), "application/json", http);
    if (!reponse) {
      // Kept in case no endpoint succeeds; a later error replaces it.
      erreur = reponse.erreur();
      continue;
    }
    long statut = reponse.valeur().statut;
    // A refused status moves on without recording an error, so the final message is an earlier or
    // later endpoint's error, or the general text.
    if (statut < 200 || statut > 299) continue;
    // 204 is a full answer, "no update": it ends the check without asking the remaining endpoints.
    if (statut == 204) return std::optional<MiseAJourDispo>{};
    const auto& corps = reponse.valeur().corps;
    auto m = lire_manifeste(std::string_view(reinterpret_cast<const char*>(corps.data()), corps.size()));
    if (m) {
      manifeste = std::move(m.valeur());
      break;
    }
    erreur = m.erreur();
  }
  if (!manifeste) return Erreur{erreur.value_or("Could not fetch a valid release JSON from the remote")};

  bool plus_recente = comparer_versions(manifeste->version, courante.valeur()) > 0;
  // Chosen before the version result is used, so a manifest with no package for this machine is an
  // error even when its version is not newer.
  auto paquet = choisir_paquet(*manifeste, cles_plateforme(r));
  if (!paquet) return Erreur{paquet.erreur()};
  if (!plus_recente) return std::optional<MiseAJourDispo>{};
  // Both dereferences rely on choisir_paquet: a platform entry is returned only with url and
  // signature set, and lire_manifeste refuses a flat manifest lacking either.
  return std::optional<MiseAJourDispo>{MiseAJourDispo{ecrire_version(manifeste->version), manifeste->notes.value_or(""),
                                                      manifeste->date_publication, *paquet.valeur().url,
                                                      *paquet.valeur().signature}};
}

Resultat<Rien> verifier_paquet(const ReglagesMaj& r, const MiseAJourDispo& m, std::span<const std::uint8_t> paquet) {
  auto cle = lire_cle_publique(r.cle_publique);
  if (!cle) return Erreur{cle.erreur()};
  auto sig = lire_signature_manifeste(m.signature);
  if (!sig) return Erreur{sig.erreur()};
  // The signature goes first because the signed version is read from the trusted comment, which
  // means nothing until the global signature over it has held.
  if (auto e = erreur_verification(cle.valeur(), sig.valeur(), paquet)) return Erreur{*e};
  if (auto e = erreur_version_signee(sig.valeur(), m.version)) return Erreur{*e};
  return Rien{};
}

Resultat<nlohmann::json> commande_verifier(const ReglagesMaj& r) {
  auto v = verifier(r);
  if (!v) return Erreur{v.erreur()};
  if (!v.valeur()) return nlohmann::json(nullptr);
  return nlohmann::json::array({v.valeur()->version, v.valeur()->notes});
}

Resultat<Installation> commande_installer(const ReglagesMaj& r, const std::optional<std::string>& version_montree) {
  auto v = verifier(r);
  if (!v) return Erreur{v.erreur()};
  // An answer rather than an error: the release may have been withdrawn since the person saw it.
  if (!v.valeur()) return Installation{Installation::rien_de_nouveau};
  const MiseAJourDispo& m = *v.valeur();
  // The manifest moved since the person was shown a version: never install one they were not shown.
  if (version_montree && *version_montree != m.version) return Installation{Installation::autre_version, m};

  // The package goes to a file beside the install folder, never whole into memory.
  const auto& installation = r.installation;
  // The descriptor serves both the download and the mapping below, so this object must outlive
  // them.
  auto fichier = fichier_temporaire(installation, "paquet");
  if (!fichier) {
    const auto e = fichier.code();
    // A refusal here means the folder beside the installation cannot be written, so the update
    // stops before downloading anything.
    if (e == EACCES || e == EPERM) return Erreur{"Failed to move the new app into place", e};
    return texte_disque(fichier.echec());
  }
  ReglagesHttp http = r.http;
  http.destination = fichier.valeur().fd;
  http.debit_plancher = r.debit_plancher_paquet;
  auto reponse = r.client(m.url, "application/octet-stream", http);
  if (!reponse) return Erreur{reponse.erreur()};
  long statut = reponse.valeur().statut;
  // A refused status stops here, before whatever the file received is mapped and checked.
  if (statut < 200 || statut > 299)
    return Erreur{"`Download request failed with status: " + std::to_string(statut) + " " + phrase_statut(statut) +
                  "`"};
  auto paquet = ProjectionFichier::de(fichier.valeur().fd);
  if (!paquet) return Erreur{paquet.erreur()};

  if (auto ok = verifier_paquet(r, m, paquet.valeur().octets()); !ok) return Erreur{ok.erreur()};
  // The running executable's bare name leads, followed by its neighbours, so the installer is told
  // of each program the new folder concerns.
  std::vector<std::string> executables{r.executable.filename().string()};
  executables.insert(executables.end(), r.executables_voisins.begin(), r.executables_voisins.end());
  auto installe = installer_paquet(paquet.valeur().octets(), installation, executables, r.operations);
  if (!installe) return Erreur{installe.erreur()};
  return Installation{Installation::faite};
}

// The caller that finds no run under way creates the promise and does the work on its own thread;
// others copy the future and wait. The work runs outside the lock, so newcomers can join
// meanwhile. It must not call lancer on the same object, as it would wait for itself.
Resultat<Installation> InstallationUnique::lancer(const std::function<Resultat<Installation>()>& travail) {
  std::shared_future<Resultat<Installation>> futur;
  std::optional<std::promise<Resultat<Installation>>> promesse;
  {
    std::lock_guard garde(verrou_);
    if (en_cours_) {
      futur = *en_cours_;
    } else {
      promesse.emplace();
      futur = promesse->get_future().share();
      en_cours_ = futur;
    }
  }
  if (promesse) {
    // Whatever the run ends with, the next call starts afresh and the waiting ones get it.
    const auto liberer = [this] {
      std::lock_guard garde(verrou_);
      en_cours_.reset();
    };
    try {
      Resultat<Installation> r = travail();
      // Cleared before the result is published: a waiter that wakes and calls again at once then
      // starts a new run instead of joining the finished one. Waiters hold their own copy of the
      // future, so the reset takes nothing from them.
      liberer();
      promesse->set_value(r);
      return r;
    } catch (...) {
      liberer();
      promesse->set_exception(std::current_exception());
      throw;
    }
  }
  ++attentes_;
  // Lowers the count on leaving the scope, also when get() rethrows what the run threw.
  struct Compte {
    std::atomic<int>& n;
    ~Compte() { --n; }
  } compte{attentes_};
  return futur.get();
}

std::filesystem::path chemin_de_relance(const ReglagesMaj& r) {
  return r.installation.empty() ? r.executable : r.installation / r.executable.filename();
}

int relancer(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::vector<std::string> copie = arguments;
  if (copie.empty()) copie.push_back(executable.string());
  // Pointers are taken once the copy has its final size; adding a string afterwards could move the
  // others and leave argv dangling. The copy exists because argv needs writable char pointers.
  for (auto& a : copie) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno. The path is used as
  // given, with no PATH search, and the child inherits this environment.
  return posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
}

}  // namespace tilver::maj
