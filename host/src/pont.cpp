/*
 * Fills the two scripts by swapping each marker for a JSON dump, which quotes and escapes the
 * strings.
 */
#include "pont.hpp"

namespace tilver {

namespace {

// Replaces the first occurrence only; a text without the marker stays as it is.
void remplacer(std::string& texte, const std::string& motif, const std::string& valeur) {
  const auto p = texte.find(motif);
  if (p != std::string::npos) texte.replace(p, motif.size(), valeur);
}

}  // namespace

ScriptsPont scripts_pont(ScriptsPont s, const std::string& cle, const nlohmann::json& services,
                         const std::string& systeme) {
  remplacer(s.page, "@SERVICES@", services.dump());
  remplacer(s.page, "@SYSTEME@", nlohmann::json(systeme).dump());
  remplacer(s.isole, "@CLE@", nlohmann::json(cle).dump());
  return s;
}

}  // namespace tilver
