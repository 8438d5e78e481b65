// The bridge's message as the page's isolated side posts it: read with bounded work,
// checked, then handed to the dispatcher. Every failure answers the call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commandes.hpp"
#include "resultat.hpp"

namespace tilver {

struct LimitesMessage {
  std::size_t taille_max = 128u << 20;     // the whole text, a body's base64 included
  std::size_t taille_args_max = 1u << 20;  // the text without its body
  std::size_t profondeur_max = 32;         // nested arrays and objects, the message itself included
};

struct MessagePont {
  std::string cle;
  bool cadre_principal = false;
  std::string origine;
  Appel appel;  // command, arguments, body and headers; the caller is set by whoever checks it
};

// The JSON text of one message. Beyond the limits, or malformed, an English error text;
// the depth is checked before any parsing, so no nesting reaches a recursive reader.
Resultat<MessagePont> lire_message(std::string texte, const LimitesMessage& limites = {});

// Where a window's messages go, with what checks them.
struct Destinataire {
  const Aiguilleur& commandes;
  std::string cle;
  std::string fenetre;  // the window's label
  LimitesMessage limites = {};
};

// Reads, checks the key and the frame, dispatches. A large message (a file's bytes) is read
// on a thread of its own, so that the caller's loop never waits on it.
void recevoir_message(std::string texte, const Destinataire& destinataire, Reponse reponse);

bool cles_egales(std::string_view a, std::string_view b);

}  // namespace tilver
