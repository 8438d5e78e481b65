// The bridge's two scripts as the window runs them: the backend's texts with this launch's
// values written in as JSON.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tilver {

// The page's side and the side that holds the key, run in the bridge's own script world.
struct ScriptsPont {
  std::string page;
  std::string isole;
};

// `modeles` holds the backend's two texts, with "@SERVICES@", "@SYSTEME@" and "@CLE@" in them.
ScriptsPont scripts_pont(ScriptsPont modeles, const std::string& cle, const nlohmann::json& services,
                         const std::string& systeme);

}  // namespace tilver
