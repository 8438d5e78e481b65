/*
 * Takes a bridge message from JSON text to a command call or to a piece of a body. The entry
 * points check the size and queue the text on the bridge's lane, where a task reads it, checks the
 * key and the frame, then deposits the piece or dispatches the call. Before any JSON parsing, one
 * scan bounds the nesting and locates the base64 body, which is decoded and cut out so that the
 * parser gets only the rest. Refusals are answered through the Reponse that travels with the
 * message.
 */
#include "message_pont.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "config.hpp"
#include "taches.hpp"

namespace tilver {

namespace {

constexpr std::size_t ABSENT = std::string::npos;

std::string trop_grand(const LimitesMessage& limites) {
  return "Call too large: more than " + std::to_string(limites.taille_max >> 20) + " MiB";
}

// What one pass over the text finds: whether it nests too deep, and where the value of
// the top-level "corps" or "morceau" member lies (a base64 text, which holds no escape).
struct Balayage {
  bool trop_profond = false;
  std::size_t debut_corps = ABSENT;
  std::size_t fin_corps = ABSENT;
};

// The index of the quote that closes the string opened at `debut`, or ABSENT.
std::size_t fin_de_texte(std::string_view t, std::size_t debut) {
  for (std::size_t i = debut + 1; i < t.size(); ++i) {
    // A backslash takes the next character with it, so an escaped quote does not close the string.
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i;
  }
  return ABSENT;
}

// Follows only strings, levels and commas, and leaves the grammar to the parser. In
// {"args":{"corps":"x"},"corps":"QUI="} the first "corps" is met with two levels open and ignored,
// the second with one level open and recorded. If several such members occur, the last range is
// kept.
Balayage balayer(std::string_view t, std::size_t profondeur_max) {
  Balayage b;
  std::vector<bool> objets;  // for each open level: an object (keys expected) or an array
  bool attend_cle = false;
  std::string_view cle;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      const std::size_t fin = fin_de_texte(t, i);
      if (fin == ABSENT) return b;  // the parser says what is wrong
      if (objets.size() == 1 && attend_cle) {
        cle = t.substr(i + 1, fin - i - 1);
        attend_cle = false;
      } else if (objets.size() == 1 && (cle == "corps" || cle == "morceau")) {
        b.debut_corps = i + 1;
        b.fin_corps = fin;
      }
      // Jumps to the closing quote, so brackets and commas inside a string do not count as
      // structure.
      i = fin;
    } else if (c == '{' || c == '[') {
      objets.push_back(c == '{');
      // The level just opened is included: with a maximum of 32, the 33rd bracket stops the scan.
      if (objets.size() > profondeur_max) {
        b.trop_profond = true;
        return b;
      }
      attend_cle = c == '{';
    } else if (c == '}' || c == ']') {
      // Back in the parent a value has just ended, so a key can come only after a comma.
      if (!objets.empty()) objets.pop_back();
      attend_cle = false;
    } else if (c == ',') {
      attend_cle = !objets.empty() && objets.back();
      if (objets.size() == 1) cle = {};
    }
  }
  return b;
}

int valeur_base64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 as the page's btoa writes it (padding optional).
Resultat<std::string> decoder_base64(std::string_view t) {
  while (!t.empty() && t.back() == '=') t.remove_suffix(1);
  // One character left over holds 6 bits, too few for a byte, so no valid text has this length.
  if (t.size() % 4 == 1) return Erreur{"Malformed call body"};
  std::string sortie;
  sortie.reserve(t.size() / 4 * 3 + 2);
  std::uint32_t accu = 0;
  int bits = 0;
  for (const char c : t) {
    const int v = valeur_base64(c);
    if (v < 0) return Erreur{"Malformed call body"};
    // Old bits drop off the top of the accumulator harmlessly, as at most 12 are in use. For
    // "QUI=", the values 16 and 20 give 12 bits and emit 0x41, leaving 4; then 8 makes 10 bits and
    // emits 0x42. The last 2 bits are dropped.
    accu = (accu << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      sortie.push_back(static_cast<char>((accu >> bits) & 0xff));
    }
  }
  return sortie;
}

std::string texte_de(const nlohmann::json& objet, const char* cle) {
  const auto v = objet.find(cle);
  return (v != objet.end() && v->is_string()) ? v->get<std::string>() : std::string();
}

// Runs on the lane. The key is checked before anything else in the message is acted on, and each
// path hands the Reponse on or fails it.
void recevoir_ici(std::string texte, const Destinataire& d, bool morceau, Reponse reponse) {
  auto lu = lire_message(std::move(texte), d.limites);
  if (!lu) return reponse.echouer(lu.erreur());
  MessagePont& m = lu.valeur();
  if (!cles_egales(m.cle, d.cle)) {
    std::fprintf(stderr, "tilver: refused a page call with a wrong invoke key\n");
    return reponse.echouer("Invalid invoke key");
  }
  // Frame and origin as the bridge's own world read them, not the view's address.
  if (!m.cadre_principal) return reponse.echouer("Calls from a frame are not allowed");
  // Each kind came within its own bound: a call never passes as a piece, nor a piece as a call.
  if (m.morceau != morceau) return reponse.echouer(morceau ? "Malformed piece" : "Malformed call");
  if (m.morceau) {
    auto corps = d.flux != nullptr ? d.flux->trouver(m.flux) : nullptr;
    if (!corps) return reponse.echouer("the write this piece belongs to has ended");
    return corps->deposer(std::move(m.appel.corps), m.fin, std::move(reponse));
  }
  if (!m.flux.empty()) {
    // A command that reads no body lets it go: its pieces are then refused.
    if (d.flux == nullptr) return reponse.echouer("no body in pieces is taken here");
    // Opened before the command is dispatched, so that the pieces queued behind this call find
    // their body.
    m.appel.flux = d.flux->ouvrir(m.flux, m.taille);
    if (!m.appel.flux) return reponse.echouer("too many writes on their way");
  }
  // The last value can be a plain true because calls from other frames were refused above.
  m.appel.appelant = Appelant{d.fenetre, m.origine == ORIGINE_PAGES, true};
  d.commandes.traiter(std::move(m.appel), std::move(reponse));
}

}  // namespace

Resultat<MessagePont> lire_message(std::string texte, const LimitesMessage& limites) {
  if (texte.size() > limites.taille_max) return Erreur{trop_grand(limites)};
  const Balayage b = balayer(texte, limites.profondeur_max);
  if (b.trop_profond)
    return Erreur{"Call arguments nested too deeply: more than " + std::to_string(limites.profondeur_max) + " levels"};
  std::string corps;
  if (b.debut_corps != ABSENT) {
    // The view points into texte, so decoding must come before the erase below.
    auto decode = decoder_base64(std::string_view(texte).substr(b.debut_corps, b.fin_corps - b.debut_corps));
    if (!decode) return Erreur{decode.erreur()};
    corps = std::move(decode.valeur());
    // Only the characters between the quotes go. The member stays as an empty string, which is how
    // "morceau" can still be found after parsing.
    texte.erase(b.debut_corps, b.fin_corps - b.debut_corps);
  }
  if (texte.size() > limites.taille_args_max)
    return Erreur{"Call arguments too large: more than " + std::to_string(limites.taille_args_max >> 10) + " KiB"};
  // With exceptions off, malformed text gives a discarded value, which is not an object and fails
  // the test below.
  nlohmann::json message = nlohmann::json::parse(texte, nullptr, false);
  // Swapping with an empty string releases the buffer now, where clear() could keep its capacity.
  std::string().swap(texte);
  if (!message.is_object()) return Erreur{"Malformed call"};

  MessagePont m;
  m.cle = texte_de(message, "cle");
  const auto cadre = message.find("cadre");
  // Only a JSON true counts; a missing member or the text "true" leaves the call refused later.
  m.cadre_principal = cadre != message.end() && cadre->is_boolean() && cadre->get<bool>();
  m.origine = texte_de(message, "origine");
  m.appel.commande = texte_de(message, "commande");
  m.flux = texte_de(message, "flux");
  // A negative, fractional or non-numeric size is ignored and leaves 0.
  if (const auto t = message.find("taille"); t != message.end() && t->is_number_unsigned())
    m.taille = t->get<std::uint64_t>();
  m.morceau = message.contains("morceau");
  const auto fin = message.find("fin");
  m.fin = fin != message.end() && fin->is_boolean() && fin->get<bool>();
  if (const auto a = message.find("args"); a != message.end()) m.appel.args = std::move(*a);
  else m.appel.args = nlohmann::json::object();
  m.appel.corps = std::move(corps);
  if (const auto e = message.find("entetes"); e != message.end() && e->is_object()) {
    for (auto& [nom, v] : e->items())
      if (v.is_string()) m.appel.entetes[nom] = std::move(v.get_ref<std::string&>());
  }
  return m;
}

namespace {

// The task takes copies of the Destinataire and of the Reponse, so it does not depend on the
// caller's reference, and the Reponse kept here can still answer if the lane refuses the task.
void mettre_en_file(std::string texte, const Destinataire& d, bool morceau, Reponse reponse) {
  // Refused at once, before it waits: no message on the lane holds more than the limit.
  if (texte.size() > d.limites.taille_max) return reponse.echouer(trop_grand(d.limites));
  // Read before the text is moved into the task, since the order in which call arguments are
  // evaluated is not fixed.
  const std::size_t octets = texte.size();
  if (!en_tache(
          Voie::pont,
          [texte = std::move(texte), d, morceau, reponse]() mutable {
            recevoir_ici(std::move(texte), d, morceau, std::move(reponse));
          },
          morceau ? GENRE_MORCEAU : GENRE_APPEL, octets))
    reponse.echouer(texte_occupe(Voie::pont));
}

}  // namespace

void recevoir_message(std::string texte, const Destinataire& d, Reponse reponse) {
  mettre_en_file(std::move(texte), d, false, std::move(reponse));
}

void recevoir_morceau(std::string texte, const Destinataire& d, Reponse reponse) {
  mettre_en_file(std::move(texte), d, true, std::move(reponse));
}

// For equal lengths the loop goes through all the bytes and gathers the differences, so its
// duration does not depend on where the first one lies.
bool cles_egales(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace tilver
