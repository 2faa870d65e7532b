#include "store/lowercase_key.h"

#include "platform/foundation/text.h"
#include "store/field_codec.h"

namespace mensaro::store {
namespace {

// Lowers ASCII text into `out`; false (and `out` unspecified) for other text.
bool lowerAsciiInto(std::string_view text, std::string& out) {
  out.assign(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return true;
}

void lowerInto(std::string_view text, std::string& out) {
  if (!lowerAsciiInto(text, out)) out = foundation::lowercased(text);
}

}  // namespace

std::string lowercasedText(std::string_view text) {
  std::string out;
  lowerInto(text, out);
  return out;
}

std::string lowercasedKey(std::string_view name) { return lowercasedText(trimEdges(name)); }

void lowercasedKeyInto(std::string_view name, std::string& out) { lowerInto(trimEdges(name), out); }

const std::string& KeyMaker::key(std::string_view name) {
  std::string_view text = trimEdges(name);
  if (lowerAsciiInto(text, buffer_)) return buffer_;
  auto it = unicode_.find(text);
  if (it == unicode_.end()) it = unicode_.emplace(text, foundation::lowercased(text)).first;
  return it->second;
}

}  // namespace mensaro::store
