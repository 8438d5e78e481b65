#include "http.hpp"

#include <curl/curl.h>

#include <memory>

namespace tilver::maj {
namespace {

void initialiser_curl() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) std::abort();
}

struct FermerCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FermerListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Reception {
  std::vector<std::uint8_t>* corps;
  std::uint64_t max;
};

std::size_t recevoir(char* donnees, std::size_t taille, std::size_t n, void* utilisateur) {
  auto* r = static_cast<Reception*>(utilisateur);
  std::size_t total = taille * n;
  if (r->corps->size() + total > r->max) return 0;  // aborts the transfer
  r->corps->insert(r->corps->end(), donnees, donnees + total);
  return total;
}

}  // namespace

Resultat<ReponseHttp> obtenir(const std::string& url, const char* accept, const ReglagesHttp& reglages) {
  initialiser_curl();
  std::unique_ptr<CURL, FermerCurl> c(curl_easy_init());
  if (!c) return Erreur{"error sending request for url (" + url + "): cannot start the HTTPS client"};
  std::unique_ptr<curl_slist, FermerListe> entetes(curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));

  ReponseHttp reponse;
  Reception reception{&reponse.corps, reglages.taille_max};
  char erreur[CURL_ERROR_SIZE] = {};
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (reglages.fichier_ac) curl_easy_setopt(h, CURLOPT_CAINFO, reglages.fichier_ac->c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, entetes.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, reglages.agent.c_str());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, reglages.delai_connexion_s);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, reglages.delai_blocage_s);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(reglages.taille_max));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recevoir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reception);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erreur);

  CURLcode r = curl_easy_perform(h);
  if (r != CURLE_OK) {
    std::string detail = erreur[0] != '\0' ? erreur : curl_easy_strerror(r);
    return Erreur{"error sending request for url (" + url + "): " + detail};
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reponse.statut);
  return reponse;
}

std::string phrase_statut(long statut) {
  switch (statut) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace tilver::maj
