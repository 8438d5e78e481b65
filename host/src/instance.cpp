/*
 * Names the single-instance socket and converts a launch message to bytes and back. The writer and
 * the reader share one layout and must change together. The reader refuses oversized input before
 * it parses.
 */
#include "instance.hpp"

#include "maj/texte.hpp"

namespace tilver {

std::string chemin_socket(std::string_view dossier, std::string_view identifiant) {
  std::string nom(identifiant);
  for (char& c : nom)
    if (c == '.' || c == '-') c = '_';
  return std::string(dossier) + "/" + nom + "_si.sock";
}

std::string ecrire_message_instance(std::string_view dossier, const std::vector<std::string>& arguments) {
  std::string message = maj::est_utf8(dossier) ? std::string(dossier) : std::string();
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!maj::est_utf8(arguments[i])) break;
    if (i > 0) message += '\0';
    message += arguments[i];
  }
  return message;
}

std::optional<MessageInstance> lire_message_instance(std::string_view octets) {
  if (octets.size() > MESSAGE_INSTANCE_MAX || !maj::est_utf8(octets)) return std::nullopt;
  // The explicit length keeps both zeros, which a plain literal would lose. "/d", two zeros, "a",
  // zero, "b" gives folder "/d" and two arguments.
  const auto sep = octets.find(std::string_view("\0\0", 2));
  if (sep == std::string_view::npos) return std::nullopt;
  MessageInstance m;
  m.dossier = std::string(octets.substr(0, sep));
  std::string_view reste = octets.substr(sep + 2);
  // Nothing after the separator means no arguments, not one empty argument.
  if (reste.empty()) return m;
  for (;;) {
    const auto fin = reste.find('\0');
    m.arguments.emplace_back(reste.substr(0, fin));
    if (fin == std::string_view::npos) break;
    reste = reste.substr(fin + 1);
  }
  return m;
}

}  // namespace tilver
