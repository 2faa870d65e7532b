#pragma once
// Full Unicode lower-casing for the store's case-insensitive matching
// (suggestions, categories, stores). Pure ASCII texts, by far the most
// common, are lowered in place without a round trip through ICU; everything
// else goes through foundation::lowercased(). Any thread.

#include <string>
#include <string_view>
#include <unordered_map>

namespace mensaro::store {

std::string lowercasedText(std::string_view text);
// The matching key of a name: trimEdges(), then lower-cased.
std::string lowercasedKey(std::string_view name);
// The same into `out`, reusing its storage (lookups in a loop).
void lowercasedKeyInto(std::string_view name, std::string& out);

// Keys of many names in a row, for one operation on one thread: ASCII names
// are lowered into a reused buffer, every other distinct name goes through ICU
// once. The names must outlive the maker (it keeps views of them).
class KeyMaker {
 public:
  // Valid until the next call.
  const std::string& key(std::string_view name);

 private:
  std::string buffer_;
  std::unordered_map<std::string_view, std::string> unicode_;
};

}  // namespace mensaro::store
