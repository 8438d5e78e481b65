// Errors as values: a result holds either its value or its failure, a text and, when the
// system failed, its error number beside it (so that no caller reads a number back from a text).
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tilver {

struct Erreur {
  std::string texte;
  std::optional<int> code = std::nullopt;  // the system's error number
};

// "Permission denied (os error 13)", with the number kept beside it.
inline Erreur erreur_systeme(int code) {
  return Erreur{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")", code};
}

template <class T>
class Resultat {
 public:
  Resultat(T valeur) : contenu_(std::move(valeur)) {}
  Resultat(Erreur erreur) : contenu_(std::move(erreur)) {}

  bool ok() const { return std::holds_alternative<T>(contenu_); }
  explicit operator bool() const { return ok(); }
  T& valeur() { return std::get<T>(contenu_); }
  const T& valeur() const { return std::get<T>(contenu_); }
  const Erreur& echec() const { return std::get<Erreur>(contenu_); }
  const std::string& erreur() const { return echec().texte; }
  std::optional<int> code() const { return echec().code; }

 private:
  std::variant<T, Erreur> contenu_;
};

using Rien = std::monostate;

}  // namespace tilver
