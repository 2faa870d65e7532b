#pragma once
// Which keys may name a place in the cloud tree. A key is refused when it is
// empty, is not valid UTF-8, or holds "/", ".", "#", "$", "[", "]" or a control
// character (U+0000–U+001F, U+007F): such a key could otherwise address another
// place or not survive storage. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace mensaro::cloud {

// Why `key` is refused (one line naming the key), or nullopt when it is fine.
std::optional<std::string> keyProblem(std::string_view key);
inline bool isValidKey(std::string_view key) { return !keyProblem(key).has_value(); }

// Whether `text` is well-formed UTF-8 without NUL characters (what both
// backends can store as a text value).
bool isStorableText(std::string_view text);

}  // namespace mensaro::cloud
