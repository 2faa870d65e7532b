#pragma once
// Full Unicode lower-casing for the store's case-insensitive matching
// (suggestions, categories, stores). Pure ASCII texts, by far the most
// common, are lowered in place without a round trip through ICU; everything
// else goes through foundation::lowercased(). Any thread.

#include <string>
#include <string_view>

namespace mensaro::store {

std::string lowercasedText(std::string_view text);
// The matching key of a name: trimEdges(), then lower-cased.
std::string lowercasedKey(std::string_view name);

}  // namespace mensaro::store
