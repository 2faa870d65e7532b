#pragma once
// Full Unicode lower-casing for the store's case-insensitive matching
// (suggestions, categories, stores). Texts whose letters are ASCII or
// Latin-1, by far the most common, are lowered in place without a round trip
// through ICU; everything else goes through foundation::lowercased(). Any
// thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mensaro::store {

std::string lowercasedText(std::string_view text);
// The matching key of a name: trimEdges(), then lower-cased.
std::string lowercasedKey(std::string_view name);
// The same into `out`, reusing its storage (lookups in a loop).
void lowercasedKeyInto(std::string_view name, std::string& out);

// Keys of many names in a row, for one operation on one thread: ASCII and
// Latin-1 names are lowered into a reused buffer, every other distinct name
// goes through ICU once. The names must outlive the maker (it keeps views of them).
class KeyMaker {
 public:
  // Valid until the next call.
  const std::string& key(std::string_view name);

 private:
  std::string buffer_;
  std::unordered_map<std::string_view, std::string> unicode_;
};

// A set of matching keys, numbered in the order they were added, that finds
// the key of a name without building it: an ASCII name is lower-cased while
// it is hashed and compared; any other name is keyed through a KeyMaker. For
// one operation on one thread; the names must outlive the index.
class KeyIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Number of the key of `name`, added when new.
  std::size_t add(std::string_view name);
  // Number of the key of `name`, or npos.
  std::size_t find(std::string_view name);
  std::size_t size() const { return spans_.size(); }

 private:
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint64_t hash;
  };
  struct Probe {
    std::string_view text;  // trimmed name, or its ICU key
    std::uint64_t hash;
    bool fold;              // compare with ASCII lower-casing
    std::size_t slot;       // where the search ended
  };
  Probe probe(std::string_view name);
  bool matches(const Span& span, const Probe& p) const;
  void grow();

  std::string keys_;                  // every key, one after another
  std::vector<Span> spans_;           // by number
  std::vector<std::uint32_t> slots_;  // open addressing: 0 empty, else number + 1
  KeyMaker unicode_;
};

}  // namespace mensaro::store
