#include "garde.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tilver {

namespace {

constexpr unsigned DELAI_LECTURE_MS = 2000;
// The running instance's answer once it has read a message.
constexpr char ACCUSE = '\x06';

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

// A stuck instance still takes the connection and the bytes (the system queues them):
// only its acknowledgment shows it is alive.
bool accuse_recu(int fd, std::chrono::milliseconds delai) {
  const auto fin = std::chrono::steady_clock::now() + delai;
  for (;;) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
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

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

GardeInstance::GardeInstance(IssueGarde issue, std::string chemin, int ecoute)
    : issue_(issue), chemin_(std::move(chemin)), ecoute_(ecoute) {
  struct stat st {};
  if (ecoute_ >= 0 && lstat(chemin_.c_str(), &st) == 0) inode_ = st.st_ino;
}

GardeInstance::GardeInstance(GardeInstance&& autre) noexcept
    : issue_(autre.issue_),
      chemin_(std::move(autre.chemin_)),
      ecoute_(autre.ecoute_),
      inode_(autre.inode_),
      retire_(autre.retire_.load()),
      source_(autre.source_),
      ecouteur_(autre.ecouteur_) {
  autre.ecoute_ = -1;
  autre.source_ = 0;
  autre.ecouteur_ = nullptr;
}

GardeInstance GardeInstance::prendre(const std::string& chemin, const std::string& message,
                                     std::chrono::milliseconds delai) {
  sockaddr_un adresse{};
  if (!adresse_de(chemin, adresse)) return {IssueGarde::sans_garde, chemin, -1};

  // A file there that is not our own socket belongs to someone else: leave it alone.
  struct stat st {};
  if (lstat(chemin.c_str(), &st) == 0 && (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()))
    return {IssueGarde::sans_garde, chemin, -1};

  Fd client{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (client.fd < 0) return {IssueGarde::sans_garde, chemin, -1};
  int erreur = 0;
  if (connect(client.fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0) {
    if (!pair_du_meme_utilisateur(client.fd)) return {IssueGarde::sans_garde, chemin, -1};
    if (tout_ecrire(client.fd, message)) {
      shutdown(client.fd, SHUT_WR);
      return {accuse_recu(client.fd, delai) ? IssueGarde::transmise : IssueGarde::sans_reponse, chemin, -1};
    }
    erreur = errno;
  } else {
    erreur = errno;
  }
  if (erreur != ENOENT && erreur != ECONNREFUSED) return {IssueGarde::sans_garde, chemin, -1};

  unlink(chemin.c_str());
  Fd ecoute{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (ecoute.fd < 0) return {IssueGarde::principale, chemin, -1};
  const mode_t masque = umask(0077);
  const bool lie = bind(ecoute.fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
  umask(masque);
  if (!lie || listen(ecoute.fd, 8) != 0) return {IssueGarde::principale, chemin, -1};
  const int fd = ecoute.fd;
  ecoute.fd = -1;
  return {IssueGarde::principale, chemin, fd};
}

struct GardeInstance::Ecouteur {
  std::function<void(MessageInstance)> recevoir;
};

namespace {

struct Connexion {
  int fd;
  std::string octets;
  unsigned lecture = 0;
  unsigned delai = 0;
  std::function<void(MessageInstance)>* recevoir;
};

void fermer(Connexion* c) {
  if (c->lecture) g_source_remove(c->lecture);
  if (c->delai) g_source_remove(c->delai);
  close(c->fd);
  delete c;
}

gboolean lire(gint, GIOCondition, gpointer donnee) {
  auto* c = static_cast<Connexion*>(donnee);
  char tampon[4096];
  for (;;) {
    const ssize_t n = recv(c->fd, tampon, sizeof tampon, 0);
    if (n > 0) {
      c->octets.append(tampon, static_cast<std::size_t>(n));
      if (c->octets.size() > MESSAGE_INSTANCE_MAX) break;  // too long: dropped
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n == 0) {
      (void)!send(c->fd, &ACCUSE, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      auto message = lire_message_instance(c->octets);
      auto* recevoir = c->recevoir;
      c->lecture = 0;
      fermer(c);
      if (message) (*recevoir)(std::move(*message));
      return G_SOURCE_REMOVE;
    }
    break;
  }
  c->lecture = 0;
  fermer(c);
  return G_SOURCE_REMOVE;
}

gboolean trop_long(gpointer donnee) {
  auto* c = static_cast<Connexion*>(donnee);
  c->delai = 0;
  fermer(c);
  return G_SOURCE_REMOVE;
}

gboolean accepter(gint fd, GIOCondition, gpointer donnee) {
  auto* ecouteur = static_cast<std::function<void(MessageInstance)>*>(donnee);
  for (;;) {
    const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EINTR) continue;
      return G_SOURCE_CONTINUE;
    }
    if (!pair_du_meme_utilisateur(client)) {
      close(client);
      continue;
    }
    auto* c = new Connexion{client, {}, 0, 0, ecouteur};
    c->lecture = g_unix_fd_add(client, G_IO_IN, lire, c);
    c->delai = g_timeout_add(DELAI_LECTURE_MS, trop_long, c);
  }
}

}  // namespace

void GardeInstance::ecouter(std::function<void(MessageInstance)> recevoir) {
  if (ecoute_ < 0 || ecouteur_ != nullptr) return;
  ecouteur_ = new Ecouteur{std::move(recevoir)};
  source_ = g_unix_fd_add(ecoute_, G_IO_IN, accepter, &ecouteur_->recevoir);
}

void GardeInstance::retirer() {
  if (ecoute_ < 0 || retire_.exchange(true)) return;
  // Only while it is still ours (not one a later launch made).
  struct stat st {};
  if (lstat(chemin_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(chemin_.c_str());
}

GardeInstance::~GardeInstance() {
  if (source_) g_source_remove(source_);
  delete ecouteur_;
  if (ecoute_ >= 0) {
    retirer();
    close(ecoute_);
  }
}

}  // namespace tilver
