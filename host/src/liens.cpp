#include <glib.h>

#include "hote.h"

namespace tilver {

void LiensProfonds::recevoir(std::vector<std::string> lot) {
    std::function<void(const std::vector<std::string>&)> emettre;
    {
        std::lock_guard garde(verrou_);
        emettre = emettre_;
    }
    if (emettre) emettre(lot);
    std::lock_guard garde(verrou_);
    dernier_ = std::move(lot);
}

std::optional<std::vector<std::string>> LiensProfonds::dernier() const {
    std::lock_guard garde(verrou_);
    return dernier_;
}

void LiensProfonds::sur_lot(std::function<void(const std::vector<std::string>&)> emettre) {
    std::lock_guard garde(verrou_);
    emettre_ = std::move(emettre);
}

std::vector<std::string> liens_des_arguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> liens;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (g_ascii_strncasecmp(arguments[i].c_str(), "tilver:", 7) == 0) liens.push_back(arguments[i]);
    }
    return liens;
}

}  // namespace tilver
