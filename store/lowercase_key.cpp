#include "store/lowercase_key.h"

#include "platform/foundation/text.h"
#include "store/field_codec.h"

namespace mensaro::store {

std::string lowercasedText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return foundation::lowercased(text);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lowercasedKey(std::string_view name) { return lowercasedText(trimEdges(name)); }

}  // namespace mensaro::store
