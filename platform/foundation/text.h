#pragma once
// Unicode-aware text operations, all through ICU. Text is UTF-8 in std::string;
// invalid UTF-8 is passed through (bytes that do not decode stay as they are).

#include <string>
#include <string_view>

namespace mensaro::foundation {

// Full Unicode lower-casing ("Ärzte" -> "ärzte", root locale).
std::string lowercased(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF). Plain ASCII is checked eight bytes at a time, so a
// check of every line a load reads stays cheap.
bool isValidUtf8(std::string_view text);

}  // namespace mensaro::foundation
