// The bridge's message as the page's isolated side posts it: read with bounded work, in order,
// off the main thread, checked, then handed to the dispatcher. Every failure answers the call.
// A message is a call, a call whose body follows in pieces (`flux` names it, `taille` says its
// size), or one such piece (`flux`, `morceau`, `fin`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commandes.hpp"
#include "flux.hpp"
#include "resultat.hpp"

namespace tilver {

struct LimitesMessage {
  std::size_t taille_max = 4u << 20;       // the whole text, a body's base64 included (larger ones come in pieces)
  std::size_t taille_args_max = 1u << 20;  // the text without its body
  std::size_t profondeur_max = 32;         // nested arrays and objects, the message itself included
};

struct MessagePont {
  std::string cle;
  bool cadre_principal = false;
  std::string origine;
  Appel appel;  // command, arguments, body (or a piece's bytes) and headers; the caller is set by whoever checks it
  std::string flux;          // the body in pieces this message opens, or the one its piece belongs to
  std::uint64_t taille = 0;  // the size of the body it opens
  bool morceau = false;      // a piece, not a call
  bool fin = false;          // the body's last piece
};

// The JSON text of one message. Beyond the limits, or malformed, an English error text;
// the depth is checked before any parsing, so no nesting reaches a recursive reader.
Resultat<MessagePont> lire_message(std::string texte, const LimitesMessage& limites = {});

// Where a window's messages go, with what checks them.
struct Destinataire {
  const Aiguilleur& commandes;
  std::string cle;
  std::string fenetre;             // the window's label
  RegistreFlux* flux = nullptr;    // the window's bodies on their way (none: bodies come whole only)
  LimitesMessage limites = {};
};

// Reads, checks the key and the frame, dispatches: on the bridge's lane, in the order the messages
// came, so that the caller's loop never waits on one and a body's pieces follow its call. A call
// the lane has no room for is refused at once, saying the host is busy; pieces come on a channel
// of their own and have their own bound there, so that no burst of calls refuses or drops one.
void recevoir_message(std::string texte, const Destinataire& destinataire, Reponse reponse);
void recevoir_morceau(std::string texte, const Destinataire& destinataire, Reponse reponse);

bool cles_egales(std::string_view a, std::string_view b);

}  // namespace tilver
