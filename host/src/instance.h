// Single instance: the first launch listens on a Unix socket; a later launch hands
// it its working folder and arguments, then ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tilver {

struct MessageInstance {
    std::string dossier;
    std::vector<std::string> arguments;  // the program path first
};

inline constexpr std::size_t MESSAGE_INSTANCE_MAX = 64 * 1024;

// "<dossier>/" then the identifier with "." and "-" as "_", then "_si.sock".
std::string chemin_socket(std::string_view dossier, std::string_view identifiant);

// The folder, two zero bytes, the arguments joined by one zero byte. A folder that is
// not UTF-8 is sent empty; the list stops before the first argument that is not UTF-8.
std::string ecrire_message_instance(std::string_view dossier, const std::vector<std::string>& arguments);

// Nothing when the bytes are not UTF-8 or lack the separator.
std::optional<MessageInstance> lire_message_instance(std::string_view octets);

enum class IssueGarde {
    principale,  // this launch listens: it is the running instance
    transmise,   // another instance of this user received the message
    sans_garde,  // the socket is unusable or foreign: run without the guard
};

class GardeInstance {
public:
    // Connects to a running instance and hands it the message, or takes the socket.
    static GardeInstance prendre(const std::string& chemin, const std::string& message);

    GardeInstance(GardeInstance&& autre) noexcept;
    GardeInstance& operator=(GardeInstance&&) = delete;
    ~GardeInstance();

    IssueGarde issue() const { return issue_; }

    // Accepts later launches on the default GLib main context; each valid message of
    // a peer of the same user reaches `recevoir` on that context.
    void ecouter(std::function<void(MessageInstance)> recevoir);

private:
    GardeInstance(IssueGarde issue, std::string chemin, int ecoute);

    IssueGarde issue_;
    std::string chemin_;
    int ecoute_ = -1;
    ino_t inode_ = 0;
    unsigned source_ = 0;
    struct Ecouteur;
    Ecouteur* ecouteur_ = nullptr;  // owned by the GLib watch while it runs
};

}  // namespace tilver
