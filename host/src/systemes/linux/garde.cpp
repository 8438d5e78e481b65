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
constexpr std::size_t CLIENTS_MAX = 64;
// The running instance's answer once it has taken a message.
constexpr char ACCUSE = '\x06';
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

bool adresse_de(const std::string& chemin, sockaddr_un& adresse) {
  std::memset(&adresse, 0, sizeof adresse);
  adresse.sun_family = AF_UNIX;
  if (chemin.size() >= sizeof adresse.sun_path) return false;
  std::memcpy(adresse.sun_path, chemin.c_str(), chemin.size());
  return true;
}

bool pair_du_meme_utilisateur(int fd) {
  ucred pair{};
  socklen_t taille = sizeof pair;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &pair, &taille) != 0) return false;
  return pair.uid == getuid();
}

bool tout_ecrire(int fd, const std::string& octets) {
  std::size_t envoye = 0;
  while (envoye < octets.size()) {
    const ssize_t n = send(fd, octets.data() + envoye, octets.size() - envoye, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    envoye += static_cast<std::size_t>(n);
  }
  return true;
}

// A stuck instance still takes the connection and the bytes (the system queues them): only its
// acknowledgment shows it is alive.
bool accuse_recu(int fd, Horloge::time_point fin) {
  for (;;) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Horloge::now());
    if (reste.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(reste.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char octet = 0;
    const ssize_t lu = recv(fd, &octet, 1, 0);
    if (lu < 0 && errno == EINTR) continue;
    return lu == 1 && octet == ACCUSE;
  }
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

// This user's own folder, 0700, or nothing when what stands there is not that.
bool dossier_prive_pret(const std::string& dossier) {
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);
  struct stat st {};
  if (lstat(dossier.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  return (st.st_mode & 0777) == 0700 || chmod(dossier.c_str(), 0700) == 0;
}

std::string chemin_verrou(const std::string& socket) {
  return socket.substr(0, socket.size() - std::string_view(".sock").size()) + ".lock";
}

}  // namespace

// The listening socket and the thread that answers on it.
struct GardeInstance::Ecoute {
  Fd ecoute;
  Fd reveil[2];
  std::string chemin;
  ino_t inode = 0;
  Recevoir recevoir;
  std::atomic_bool retiree{false};
  std::thread fil;

  struct Client {
    Fd fd;
    std::string octets;
    Horloge::time_point fin;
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
        delai = static_cast<int>(
            std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(prochaine - Horloge::now()).count()));
      if (poll(p.data(), p.size(), delai) < 0 && errno != EINTR) return;
      if (p[0].revents != 0) return;
      if (premier_client > 1 && (p[1].revents & POLLIN)) accepter(clients);
      // The ones accepted in this round come after the polled ones, with nothing read yet.
      std::vector<Client> suivants;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        const short ev = i + premier_client < p.size() ? p[i + premier_client].revents : 0;
        if (ev != 0 && !lire(c)) continue;  // done with: acknowledged or dropped
        if (Horloge::now() > c.fin) continue;  // too slow: dropped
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

  // False once the client is done with.
  bool lire(Client& c) {
    char tampon[4096];
    for (;;) {
      const ssize_t n = recv(c.fd.fd, tampon, sizeof tampon, 0);
      if (n > 0) {
        c.octets.append(tampon, static_cast<std::size_t>(n));
        if (c.octets.size() > MESSAGE_INSTANCE_MAX) return false;  // too long: dropped
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0) return false;
      // The whole message: taken, so acknowledged at once, whatever the window is doing.
      (void)!send(c.fd.fd, &ACCUSE, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (auto message = lire_message_instance(c.octets)) recevoir(std::move(*message));
      return false;
    }
  }
};

GardeInstance::GardeInstance(IssueGarde issue, std::string chemin, std::unique_ptr<Ecoute> ecoute)
    : issue_(issue), chemin_(std::move(chemin)), ecoute_(std::move(ecoute)) {}

GardeInstance::GardeInstance(GardeInstance&& autre) noexcept = default;

GardeInstance GardeInstance::prendre(const EmplacementsGarde& ou, const std::string& identifiant,
                                     const std::string& message, Recevoir recevoir, const DelaisGarde& delais) {
  const std::string habituel = chemin_socket(ou.dossier, identifiant);
  const std::string prive = chemin_socket(ou.dossier_prive, identifiant);
  const bool prive_pret = dossier_prive_pret(ou.dossier_prive);

  // One lock for every launch: beside the usual socket while that file is this user's own.
  Fd verrou = ouvrir_verrou(chemin_verrou(habituel));
  if (verrou.fd < 0 && prive_pret) verrou = ouvrir_verrou(chemin_verrou(prive));
  if (verrou.fd < 0) return {IssueGarde::sans_garde, habituel};
  if (!verrouiller(verrou.fd, delais.verrou)) return {IssueGarde::sans_reponse, habituel};

  // A running instance listens at one of the two paths; a socket that is not this user's is never spoken to.
  bool habituel_libre = true;
  for (const std::string* chemin : {&habituel, &prive}) {
    struct stat st {};
    if (lstat(chemin->c_str(), &st) != 0) continue;
    if (!socket_a_nous(st)) {
      if (chemin == &habituel) habituel_libre = false;
      continue;
    }
    sockaddr_un adresse{};
    Fd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!adresse_de(*chemin, adresse) || client.fd < 0) continue;
    if (connect(client.fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0) {
      if (!pair_du_meme_utilisateur(client.fd)) {
        if (chemin == &habituel) habituel_libre = false;
        continue;
      }
      flock(verrou.fd, LOCK_UN);
      if (!tout_ecrire(client.fd, message)) return {IssueGarde::sans_reponse, *chemin};
      shutdown(client.fd, SHUT_WR);
      return {accuse_recu(client.fd, fin_attente(st, delais)) ? IssueGarde::transmise : IssueGarde::sans_reponse,
              *chemin};
    }
    // Left by an instance that ended without removing it: cleared, unless another stands there now.
    struct stat encore {};
    if (errno == ECONNREFUSED && lstat(chemin->c_str(), &encore) == 0 && encore.st_ino == st.st_ino) {
      unlink(chemin->c_str());
    } else if (chemin == &habituel) {
      habituel_libre = false;
    }
  }

  const std::string& chemin = habituel_libre ? habituel : prive;
  if (!habituel_libre && !prive_pret) return {IssueGarde::sans_garde, habituel};
  auto ecoute = std::make_unique<Ecoute>();
  sockaddr_un adresse{};
  ecoute->ecoute = Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  int tube[2];
  if (!adresse_de(chemin, adresse) || ecoute->ecoute.fd < 0 || pipe2(tube, O_CLOEXEC) != 0)
    return {IssueGarde::principale, chemin};
  ecoute->reveil[0] = Fd(tube[0]);
  ecoute->reveil[1] = Fd(tube[1]);
  const mode_t masque = umask(0077);
  const bool lie = bind(ecoute->ecoute.fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
  umask(masque);
  // Without a socket this instance runs alone, as the system allows.
  if (!lie || listen(ecoute->ecoute.fd, SOMAXCONN) != 0) return {IssueGarde::principale, chemin};
  struct stat st {};
  if (lstat(chemin.c_str(), &st) == 0) ecoute->inode = st.st_ino;
  chmod(chemin.c_str(), MODE_DEMARRAGE);
  ecoute->chemin = chemin;
  ecoute->recevoir = std::move(recevoir);
  // Answering before the lock goes: a launch that finds the socket finds it answered.
  Ecoute* e = ecoute.get();
  ecoute->fil = std::thread([e] { e->repondre(); });
  return {IssueGarde::principale, chemin, std::move(ecoute)};
}

void GardeInstance::demarree() {
  if (!ecoute_) return;
  struct stat st {};
  if (lstat(ecoute_->chemin.c_str(), &st) == 0 && st.st_ino == ecoute_->inode) chmod(ecoute_->chemin.c_str(), MODE_DEMARREE);
}

void GardeInstance::retirer() {
  if (!ecoute_ || ecoute_->retiree.exchange(true)) return;
  // Only while it is still ours (not one a later launch made).
  struct stat st {};
  if (lstat(ecoute_->chemin.c_str(), &st) == 0 && st.st_ino == ecoute_->inode) unlink(ecoute_->chemin.c_str());
}

GardeInstance::~GardeInstance() {
  if (!ecoute_) return;
  retirer();
  const char fin = 0;
  (void)!write(ecoute_->reveil[1].fd, &fin, 1);
  if (ecoute_->fil.joinable()) ecoute_->fil.join();
}

}  // namespace tilver
