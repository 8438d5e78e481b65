#pragma once
// RFC 3339 date and time check ("2026-12-16T08:00:00Z", "2026-12-16T09:00:00.5+01:00").
#include <optional>
#include <string>
#include <string_view>

namespace tilver::maj {

// No value when the text is a valid date and time; else the reader's message.
std::optional<std::string> erreur_date_rfc3339(std::string_view texte);

}  // namespace tilver::maj
