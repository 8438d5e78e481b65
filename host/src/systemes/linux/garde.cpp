#include "garde.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace tilver {

namespace {

using Horloge = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto DELAI_LECTURE = 2s;  // a later launch sends its message in one go
// Once acknowledged, a launch confirms at once; this only bounds one that stopped right then.
constexpr auto DELAI_CONFIRMATION = 30s;
constexpr std::size_t CLIENTS_MAX = 64;
// After the message, this byte, which UTF-8 never holds: the connection stays open for the answer.
constexpr char FIN_MESSAGE = '\xFF';
// The running instance's answer once it has taken a message, and the launch's confirmation of it.
constexpr char ACCUSE = '\x06';
// The running instance's answer to a message over the bound.
constexpr char REFUS = '\x15';
// On the listener's wake-up pipe: stop; any other byte says the window exists.
constexpr char ARRET = 0;
constexpr char FENETRE = 'f';
// Instances that end, one after another, while a launch waits on them.
constexpr int TOURS_MAX = 4;
// Set on the socket while its instance starts, cleared once its window is up: a later launch
// then knows to allow it the time of a start.
constexpr mode_t MODE_DEMARRAGE = 0700;
constexpr mode_t MODE_DEMARREE = 0600;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A socket's address. A path longer than the system's limit for one (a long home folder) is reached
// through a descriptor of its folder, which must be this user's, as "/proc/self/fd/<n>/<name>"; as
// with a short path, a link the person made to a folder of their own leads there.
struct Adresse {
  sockaddr_un un{};
  Fd dossier;
  sockaddr* sa() { return reinterpret_cast<sockaddr*>(&un); }
};

bool adresse_de(const std::string& chemin, Adresse& a) {
  std::memset(&a.un, 0, sizeof a.un);
  a.un.sun_family = AF_UNIX;
  std::string court = chemin;
  if (chemin.size() >= sizeof a.un.sun_path) {
    const auto barre = chemin.rfind('/');
    if (barre == std::string::npos || barre == 0) return false;
    a.dossier = Fd(::open(chemin.substr(0, barre).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (a.dossier.fd < 0 || fstat(a.dossier.fd, &st) != 0 || st.st_uid != getuid()) return false;
    court = "/proc/self/fd/" + std::to_string(a.dossier.fd) + chemin.substr(barre);
    if (court.size() >= sizeof a.un.sun_path) return false;
  }
  std::memcpy(a.un.sun_path, court.c_str(), court.size());
  return true;
}

bool pair_du_meme_utilisateur(int fd) {
  ucred pair{};
  socklen_t taille = sizeof pair;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &pair, &taille) != 0) return false;
  return pair.uid == getuid();
}

// Waits until the socket is ready for `evenement` (or has ended); false at the deadline. A deadline
// already past looks once.
bool attendre_pret(int fd, short evenement, Horloge::time_point fin) {
  for (;;) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Horloge::now()).count();
    pollfd p{fd, evenement, 0};
    const int n = poll(&p, 1, static_cast<int>(std::max<long>(0, reste)));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

enum class Envoi { fait, delai, coupe };

// A stuck instance still takes the connection and, up to the system's buffer, the bytes.
Envoi tout_ecrire(int fd, std::string_view octets, Horloge::time_point fin) {
  while (!octets.empty()) {
    const ssize_t n = send(fd, octets.data(), octets.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      octets.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!attendre_pret(fd, POLLOUT, fin)) return Envoi::delai;
    } else if (errno != EINTR) {
      return Envoi::coupe;
    }
  }
  return Envoi::fait;
}

enum class Remise { acceptee, refusee, muette, disparue };

// Only the instance's answer shows it is alive; a connection that ends without one shows it has
// gone (or is ending). What it acknowledged is confirmed, so that it opens it: a launch that gave
// up closes without confirming, and what it sent is dropped.
Remise remettre(int fd, const std::string& message, Horloge::time_point fin) {
  const Envoi envoi = tout_ecrire(fd, message + FIN_MESSAGE, fin);
  if (envoi == Envoi::delai) return Remise::muette;
  // Cut short, the instance may still have refused the message before closing: its answer is there.
  if (!attendre_pret(fd, POLLIN, envoi == Envoi::coupe ? Horloge::now() : fin))
    return envoi == Envoi::coupe ? Remise::disparue : Remise::muette;
  char octet = 0;
  ssize_t lu;
  while ((lu = recv(fd, &octet, 1, MSG_DONTWAIT)) < 0 && errno == EINTR) {}
  if (lu <= 0) return Remise::disparue;
  if (octet == REFUS) return Remise::refusee;
  if (octet != ACCUSE || envoi != Envoi::fait) return Remise::muette;  // not this protocol's answer
  // One that leaves before the confirmation opens nothing: it is handed over anew.
  return tout_ecrire(fd, std::string_view(&ACCUSE, 1), Horloge::now() + DELAI_LECTURE) == Envoi::fait
             ? Remise::acceptee
             : Remise::disparue;
}

// Until when to wait for the acknowledgment: a started instance has the usual delay; one still
// starting has until its start (when it bound the socket) plus the longer limit.
Horloge::time_point fin_attente(const struct stat& socket, const DelaisGarde& delais) {
  const auto maintenant = Horloge::now();
  auto fin = maintenant + delais.reponse;
  if ((socket.st_mode & 0777) != MODE_DEMARRAGE) return fin;
  timespec reel{};
  clock_gettime(CLOCK_REALTIME, &reel);
  const auto age = std::chrono::seconds(reel.tv_sec - socket.st_ctim.tv_sec) +
                   std::chrono::nanoseconds(reel.tv_nsec - socket.st_ctim.tv_nsec);
  const auto reste = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(delais.demarrage - age),
                                std::chrono::milliseconds(0), delais.demarrage);
  return std::max(fin, maintenant + reste);
}

bool socket_a_nous(const struct stat& st) { return S_ISSOCK(st.st_mode) && st.st_uid == getuid(); }

// The lock file, when it is a plain file of this user (never through a link).
Fd ouvrir_verrou(const std::string& chemin) {
  Fd f(::open(chemin.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat st {};
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) return Fd();
  return f;
}

bool verrouiller(int fd, std::chrono::milliseconds delai) {
  const auto fin = Horloge::now() + delai;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Horloge::now() > fin) return false;
    std::this_thread::sleep_for(5ms);
  }
}

std::string chemin_verrou(const std::string& socket) {
  return socket.substr(0, socket.size() - std::string_view(".sock").size()) + ".lock";
}

}  // namespace

bool dossier_prive_pret(const std::string& dossier) {
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);
  // The checks are made on the folder reached, which a link the person made may lead to.
  Fd f(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0777) == 0700) return true;
  // A folder of the person's own that a link names and that others may write in is one they share:
  // refused, never changed. The app's own folder is made private, as the window makes it anyway.
  struct stat lien {};
  if (lstat(dossier.c_str(), &lien) == 0 && S_ISLNK(lien.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  return fchmod(f.fd, 0700) == 0;
}

// The listening socket and the thread that answers on it.
struct GardeInstance::Ecoute {
  Fd ecoute;
  Fd reveil[2];
  std::string chemin;
  ino_t inode = 0;
  Recevoir recevoir;
  std::atomic_bool retiree{false};
  std::chrono::milliseconds attente_fenetre = DELAI_DEMARRAGE_INSTANCE;
  bool fenetre = false;  // the listener's own: the window exists, messages are acknowledged
  std::thread fil;

  struct Client {
    Fd fd;
    std::string octets;
    Horloge::time_point fin;
    bool trop_long = false;  // past the bound: read to its end, then refused
    bool entier = false;     // its message is whole: acknowledged once the window exists
    bool accuse = false;     // acknowledged: waiting for the launch's confirmation
  };

  void repondre() {
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> p{{reveil[0].fd, POLLIN, 0}};
      if (clients.size() < CLIENTS_MAX) p.push_back({ecoute.fd, POLLIN, 0});
      const std::size_t premier_client = p.size();
      auto prochaine = Horloge::time_point::max();
      for (const Client& c : clients) {
        p.push_back({c.fd.fd, POLLIN, 0});
        prochaine = std::min(prochaine, c.fin);
      }
      int delai = -1;
      if (!clients.empty())
        delai = static_cast<int>(std::max<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(prochaine - Horloge::now()).count()));
      if (poll(p.data(), p.size(), delai) < 0 && errno != EINTR) return;
      const bool fenetre_avant = fenetre;
      if (p[0].revents != 0 && !reveille()) return;
      if (premier_client > 1 && (p[1].revents & POLLIN)) accepter(clients);
      // The ones accepted in this round come after the polled ones, with nothing read yet.
      std::vector<Client> suivants;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        const short ev = i + premier_client < p.size() ? p[i + premier_client].revents : 0;
        if (ev != 0 && !lire(c)) continue;  // done with: opened, refused or dropped
        // The window has just come: what waited for it is acknowledged now.
        if (fenetre && !fenetre_avant && c.entier && !c.accuse && !accuser(c)) continue;
        if (Horloge::now() > c.fin) continue;  // too slow: dropped, nothing opened
        suivants.push_back(std::move(c));
      }
      clients = std::move(suivants);
    }
  }

  void accepter(std::vector<Client>& clients) {
    while (clients.size() < CLIENTS_MAX) {
      Fd client(accept4(ecoute.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (client.fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!pair_du_meme_utilisateur(client.fd)) continue;
      clients.push_back({std::move(client), {}, Horloge::now() + DELAI_LECTURE});
    }
  }

  void ajouter(Client& c, std::string_view part) {
    if (c.trop_long) return;
    if (c.octets.size() + part.size() <= MESSAGE_INSTANCE_MAX) {
      c.octets.append(part);
      return;
    }
    c.trop_long = true;
    std::string().swap(c.octets);
  }

  // False when asked to stop; otherwise the window has come.
  bool reveille() {
    char octets[16];
    ssize_t n;
    while ((n = read(reveil[0].fd, octets, sizeof octets)) < 0 && errno == EINTR) {}
    if (n <= 0 || std::memchr(octets, ARRET, static_cast<std::size_t>(n)) != nullptr) return false;
    fenetre = true;
    return true;
  }

  // False when the launch is gone.
  bool accuser(Client& c) {
    if (send(c.fd.fd, &ACCUSE, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return false;
    c.accuse = true;
    c.fin = Horloge::now() + DELAI_CONFIRMATION;
    return true;
  }

  // False once the client is done with.
  bool lire(Client& c) {
    char tampon[16384];
    for (;;) {
      const ssize_t n = recv(c.fd.fd, tampon, sizeof tampon, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      // Gone before the end of its message or before confirming: nothing is opened.
      if (n <= 0) return false;
      const std::string_view recu(tampon, static_cast<std::size_t>(n));
      if (c.accuse) {
        // Confirmed: the launch ends saying it was handed over, so it is opened now.
        if (recu == std::string_view(&ACCUSE, 1))
          if (auto message = lire_message_instance(c.octets)) recevoir(std::move(*message));
        return false;
      }
      if (c.entier) return false;  // bytes before its answer: not a launch of ours
      const auto fin = recu.find(FIN_MESSAGE);
      ajouter(c, recu.substr(0, fin));
      if (fin == std::string_view::npos) continue;
      if (fin + 1 != recu.size()) return false;  // bytes after the end: not a launch of ours
      if (c.trop_long) {
        (void)send(c.fd.fd, &REFUS, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        return false;
      }
      c.entier = true;
      // Once the window exists it is answered at once, whatever the window is doing. Before, the
      // launch waits: should this instance end while starting, it takes over, its link never lost.
      if (fenetre) {
        if (!accuser(c)) return false;
      } else {
        c.fin = Horloge::now() + attente_fenetre;
      }
    }
  }
};

namespace {

// Listens at the path, or nothing when the system does not allow it there.
std::unique_ptr<GardeInstance::Ecoute> ecouter(const std::string& chemin) {
  auto ecoute = std::make_unique<GardeInstance::Ecoute>();
  Adresse adresse;
  ecoute->ecoute = Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  int tube[2];
  if (!adresse_de(chemin, adresse) || ecoute->ecoute.fd < 0 || pipe2(tube, O_CLOEXEC) != 0) return nullptr;
  ecoute->reveil[0] = Fd(tube[0]);
  ecoute->reveil[1] = Fd(tube[1]);
  const mode_t masque = umask(0077);
  const bool lie = bind(ecoute->ecoute.fd, adresse.sa(), sizeof adresse.un) == 0;
  umask(masque);
  if (!lie || listen(ecoute->ecoute.fd, SOMAXCONN) != 0) return nullptr;
  struct stat st {};
  if (lstat(chemin.c_str(), &st) == 0) ecoute->inode = st.st_ino;
  chmod(chemin.c_str(), MODE_DEMARRAGE);
  ecoute->chemin = chemin;
  return ecoute;
}

}  // namespace

GardeInstance::GardeInstance(IssueGarde issue, std::string chemin, std::unique_ptr<Ecoute> ecoute)
    : issue_(issue), chemin_(std::move(chemin)), ecoute_(std::move(ecoute)) {}

GardeInstance::GardeInstance(GardeInstance&& autre) noexcept = default;

GardeInstance GardeInstance::prendre(const EmplacementsGarde& ou, const std::string& identifiant,
                                     const std::string& message, Recevoir recevoir, const DelaisGarde& delais) {
  for (int tour = 1;; ++tour) {
    if (auto garde = essayer(ou, identifiant, message, recevoir, delais)) return std::move(*garde);
    if (tour == TOURS_MAX) return {IssueGarde::interrompue, chemin_socket(ou.dossier, identifiant)};
  }
}

std::optional<GardeInstance> GardeInstance::essayer(const EmplacementsGarde& ou, const std::string& identifiant,
                                                    const std::string& message, Recevoir& recevoir,
                                                    const DelaisGarde& delais) {
  const std::string habituel = chemin_socket(ou.dossier, identifiant);
  // The usual path first, then this user's own folders that are fit to hold the guard.
  std::vector<std::string> chemins{habituel};
  for (const std::string& dossier : ou.dossiers_prives)
    if (dossier_prive_pret(dossier)) chemins.push_back(chemin_socket(dossier, identifiant));
  const std::string* prive = chemins.size() > 1 ? &chemins[1] : nullptr;

  // One lock for every launch: beside the usual socket while that file is this user's own, else in
  // the first of this user's folders, which every launch finds alike.
  Fd verrou = ouvrir_verrou(chemin_verrou(habituel));
  if (verrou.fd < 0 && prive != nullptr) verrou = ouvrir_verrou(chemin_verrou(*prive));
  if (verrou.fd < 0) return GardeInstance{IssueGarde::sans_garde, habituel};
  if (!verrouiller(verrou.fd, delais.verrou)) return GardeInstance{IssueGarde::sans_reponse, habituel};

  // A running instance listens at one of these paths; a socket that is not this user's is never spoken to.
  bool habituel_libre = true;
  for (const std::string& c : chemins) {
    const std::string* chemin = &c;
    struct stat st {};
    if (lstat(chemin->c_str(), &st) != 0) continue;
    if (!socket_a_nous(st)) {
      if (chemin == &chemins.front()) habituel_libre = false;
      continue;
    }
    Adresse adresse;
    Fd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!adresse_de(*chemin, adresse) || client.fd < 0) continue;
    if (connect(client.fd, adresse.sa(), sizeof adresse.un) == 0) {
      if (!pair_du_meme_utilisateur(client.fd)) {
        if (chemin == &chemins.front()) habituel_libre = false;
        continue;
      }
      flock(verrou.fd, LOCK_UN);
      switch (remettre(client.fd, message, fin_attente(st, delais))) {
        case Remise::acceptee:
          return GardeInstance{IssueGarde::transmise, *chemin};
        case Remise::refusee:
          return GardeInstance{IssueGarde::refusee, *chemin};
        case Remise::muette:
          return GardeInstance{IssueGarde::sans_reponse, *chemin};
        case Remise::disparue:
          return std::nullopt;  // it ended: this launch starts again, and may take its place
      }
    }
    // Left by an instance that ended without removing it: cleared, unless another stands there now.
    struct stat encore {};
    if (errno == ECONNREFUSED && lstat(chemin->c_str(), &encore) == 0 && encore.st_ino == st.st_ino) {
      unlink(chemin->c_str());
    } else if (chemin == &chemins.front()) {
      habituel_libre = false;
    }
  }

  // The usual path while nothing else stands there and its folder can hold a socket; else the first
  // of this user's own folders that can. Without one, no window: it could be a second one on the data.
  std::string chemin = habituel;
  std::unique_ptr<Ecoute> ecoute = habituel_libre ? ecouter(habituel) : nullptr;
  for (std::size_t i = 1; !ecoute && i < chemins.size(); ++i) {
    chemin = chemins[i];
    ecoute = ecouter(chemin);
  }
  if (!ecoute) return GardeInstance{IssueGarde::sans_garde, habituel};
  ecoute->recevoir = std::move(recevoir);
  ecoute->attente_fenetre = delais.demarrage;
  // Answering before the lock goes: a launch that finds the socket finds it answered.
  Ecoute* e = ecoute.get();
  ecoute->fil = std::thread([e] { e->repondre(); });
  return GardeInstance{IssueGarde::principale, chemin, std::move(ecoute)};
}

void GardeInstance::demarree() {
  if (!ecoute_) return;
  struct stat st {};
  if (lstat(ecoute_->chemin.c_str(), &st) == 0 && st.st_ino == ecoute_->inode)
    chmod(ecoute_->chemin.c_str(), MODE_DEMARREE);
  (void)!write(ecoute_->reveil[1].fd, &FENETRE, 1);
}

void GardeInstance::retirer() {
  if (!ecoute_ || ecoute_->retiree.exchange(true)) return;
  // Only while it is still ours (not one a later launch made).
  struct stat st {};
  if (lstat(ecoute_->chemin.c_str(), &st) == 0 && st.st_ino == ecoute_->inode) unlink(ecoute_->chemin.c_str());
  // The thread stops: launches it has not opened find it gone, and start again.
  (void)!write(ecoute_->reveil[1].fd, &ARRET, 1);
}

GardeInstance::~GardeInstance() {
  if (!ecoute_) return;
  retirer();
  if (ecoute_->fil.joinable()) ecoute_->fil.join();
}

}  // namespace tilver
