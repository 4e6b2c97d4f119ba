// Escaping of text written into HTML and XML files.
#pragma once

#include <string>

namespace palvane {

// `text` with &, <, > and " replaced by their entities, safe as element content and as a
// double-quoted attribute value.
std::string EscapeMarkup(const std::string& text);

}  // namespace palvane
