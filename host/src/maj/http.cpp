/*
 * Fetches a URL over HTTPS with libcurl and returns its status and body, or an error that carries
 * the address. obtenir sets up one handle and runs a blocking transfer, during which libcurl calls
 * recevoir with body bytes and progression as time passes. Both share one Reception on obtenir's
 * stack: a callback can only stop the transfer, so it leaves the cause there for obtenir to read
 * afterwards. delai_total_ms gives both the deadline progression applies and libcurl's own
 * timeout. phrase_statut stands apart and turns a status code into text.
 */
#include "http.hpp"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "texte.hpp"

namespace tilver::maj {
namespace {

void initialiser_curl() {
  // A static local is initialised once even when several threads arrive together; later calls just
  // test the stored result.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) std::abort();
}

struct FermerCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FermerListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Holds references to the caller's settings and body, so it must not outlive them.
struct Reception {
  CURL* curl;
  const ReglagesHttp& reglages;
  std::vector<std::uint8_t>& corps;
  // Counts the bytes accepted whether they go to memory or to a file; corps stays empty in the
  // second case, so its size could not serve.
  std::uint64_t recu = 0;
  std::chrono::steady_clock::time_point debut = std::chrono::steady_clock::now();
  std::string motif;                     // why the transfer was stopped here
  std::optional<Erreur> echec_ecriture;  // the file the body goes to refused it
};

// libcurl gives -1 while no length is known, which becomes 0 here; an announced length of 0 reads
// the same way.
std::uint64_t taille_annoncee(CURL* c) {
  curl_off_t n = -1;
  return curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n) == CURLE_OK && n > 0
             ? static_cast<std::uint64_t>(n)
             : 0;
}

// write may take fewer bytes than asked: of 1000, if 600 go out, the loop comes back for the
// remaining 400. An interrupted call is simply retried. The descriptor stays open and belongs to
// the caller.
Resultat<Rien> ecrire_tout(int fd, const char* octets, std::size_t n) {
  while (n > 0) {
    const ssize_t e = ::write(fd, octets, n);
    if (e < 0 && errno == EINTR) continue;
    if (e < 0) return erreur_systeme(errno);
    octets += e;
    n -= static_cast<std::size_t>(e);
  }
  return Rien{};
}

std::size_t recevoir(char* donnees, std::size_t taille, std::size_t n, void* utilisateur) {
  auto* r = static_cast<Reception*>(utilisateur);
  const std::size_t total = taille * n;
  const std::uint64_t annoncee = taille_annoncee(r->curl);
  // With 1000 bytes announced and a larger taille_max the ceiling is 1000; with no announced size
  // it is taille_max.
  const std::uint64_t plafond = annoncee > 0 ? std::min(annoncee, r->reglages.taille_max) : r->reglages.taille_max;
  // Tested before storing, so a block that would cross the ceiling is dropped whole; reaching it
  // exactly is accepted.
  if (r->recu + total > plafond) {
    r->motif = annoncee > 0 && annoncee <= r->reglages.taille_max
                   ? "the response is longer than its announced size of " + std::to_string(annoncee) + " bytes"
                   : "the response is larger than the " + std::to_string(r->reglages.taille_max) + " bytes allowed";
    return 0;  // aborts the transfer
  }
  r->recu += total;
  if (r->reglages.destination < 0) {
    r->corps.insert(r->corps.end(), donnees, donnees + total);
  } else if (auto e = ecrire_tout(r->reglages.destination, donnees, total); !e) {
    // The callback can return nothing but a byte count, so the disk error waits here for obtenir.
    r->echec_ecriture = texte_disque(e.echec());
    return 0;
  }
  // libcurl takes any count other than the one it delivered as a failure, hence the full total.
  return total;
}

// Called often by the client, stalled or not: ends the request once past its overall deadline.
int progression(void* utilisateur, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* r = static_cast<Reception*>(utilisateur);
  // Worked out again at each call, because the size is unknown until the headers arrive and counts
  // as taille_max until then.
  const long delai = delai_total_ms(r->reglages, taille_annoncee(r->curl));
  // The steady clock keeps a change of the system time from shortening or stretching the deadline.
  const auto passe = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - r->debut);
  if (passe.count() <= delai) return 0;
  r->motif = "the request did not end within its deadline of " + std::to_string(delai / 1000) + " s";
  // A non-zero answer makes libcurl abort the transfer.
  return 1;
}

}  // namespace

// With a floor rate of 1000000 bytes per second, a fixed part of 30000 ms and 50000000 bytes
// announced, the result is 30000 + 50000 = 80000 ms.
long delai_total_ms(const ReglagesHttp& r, std::uint64_t annoncee) {
  // Also keeps the division below from dividing by zero.
  if (r.debit_plancher == 0) return r.delai_fixe_ms;
  const std::uint64_t taille = annoncee > 0 ? std::min(annoncee, r.taille_max) : r.taille_max;
  // Multiplying before dividing keeps the fractions of a second: 1500 bytes at 1000 per second
  // give 1500 ms, not 1000.
  return r.delai_fixe_ms + static_cast<long>(taille * 1000 / r.debit_plancher);
}

Resultat<ReponseHttp> obtenir(const std::string& url, const char* accept, const ReglagesHttp& reglages) {
  initialiser_curl();
  std::unique_ptr<CURL, FermerCurl> c(curl_easy_init());
  if (!c) return Erreur{"error sending request for url (" + url + "): cannot start the HTTPS client"};
  // libcurl does not copy this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, FermerListe> entetes(
      curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));

  ReponseHttp reponse;
  CURL* h = c.get();
  Reception reception{h, reglages, reponse.corps, 0, std::chrono::steady_clock::now(), {}, std::nullopt};
  // Zeroed so that an empty first character later tells that libcurl wrote no text.
  char erreur[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so they need the same limit: one leading to plain http fails.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 asks that the certificate match the host name.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (reglages.fichier_ac) curl_easy_setopt(h, CURLOPT_CAINFO, reglages.fichier_ac->c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, entetes.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, reglages.agent.c_str());
  // A body kept in memory may come compressed; one streamed to a file is taken as sent, so that
  // its announced size is the size of what is written.
  if (reglages.destination < 0) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, reglages.delai_connexion_s);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, reglages.debit_min);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, reglages.delai_blocage_s);
  // The client's own ceiling, should the deadline check not run: the largest deadline allowed.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, delai_total_ms(reglages, 0) + 1000);
  // Refuses up front a body announced as too large; recevoir catches one that gives no size.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(reglages.taille_max));
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recevoir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reception);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progression);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &reception);
  // Progress calls are off by default; without this progression would never run.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erreur);

  CURLcode r = curl_easy_perform(h);
  // A full disk is no transport failure: the person reads what to do about it.
  if (reception.echec_ecriture && reception.echec_ecriture->texte == TEXTE_DISQUE_PLEIN)
    return *reception.echec_ecriture;
  // Looked at before the transfer code, since libcurl would report the stopped callback as a mere
  // write error and hide the system's cause. The errno is passed on with the text.
  if (reception.echec_ecriture)
    return Erreur{
        "error sending request for url (" + url + "): cannot write the download: " + reception.echec_ecriture->texte,
        reception.echec_ecriture->code};
  if (r != CURLE_OK) {
    // The most precise cause first: the callback's own reason, then libcurl's detailed text, then
    // the generic text of the code.
    std::string detail = !reception.motif.empty() ? reception.motif
                         : erreur[0] != '\0'      ? erreur
                                                  : curl_easy_strerror(r);
    return Erreur{"error sending request for url (" + url + "): " + detail};
  }
  // Reached for any completed exchange, so a 404 comes back as a response with its body and the
  // caller must test statut.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reponse.statut);
  return reponse;
}

// A code not listed, such as 299, gets the placeholder text rather than an error, so the result is
// never empty.
std::string phrase_statut(long statut) {
  switch (statut) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

}  // namespace tilver::maj
