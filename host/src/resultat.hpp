// Errors as values: a result holds either its value or the text of its failure.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tilver {

struct Erreur {
  std::string texte;
};

template <class T>
class Resultat {
 public:
  Resultat(T valeur) : contenu_(std::move(valeur)) {}
  Resultat(Erreur erreur) : contenu_(std::move(erreur)) {}

  bool ok() const { return std::holds_alternative<T>(contenu_); }
  explicit operator bool() const { return ok(); }
  T& valeur() { return std::get<T>(contenu_); }
  const T& valeur() const { return std::get<T>(contenu_); }
  const std::string& erreur() const { return std::get<Erreur>(contenu_).texte; }

 private:
  std::variant<T, Erreur> contenu_;
};

using Rien = std::monostate;

}  // namespace tilver
