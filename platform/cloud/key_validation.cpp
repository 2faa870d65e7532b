/*
 * Checks byte strings before they serve as keys or stored texts. Both public checks share one
 * UTF-8 scan, which steps from sequence to sequence and ends at the first malformed one.
 */
#include "platform/cloud/key_validation.h"

namespace mensaro::cloud {
namespace {

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length;
  // Bounds of the second byte, narrowed for four lead bytes below; later bytes use the full range.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms of ASCII, so they end at the 0 below, as stray
  // continuation bytes do.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) lo = 0xA0;   // no overlong forms
    if (c == 0xED) hi = 0x9F;   // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below: E2 82 at the end of a text needs three bytes but has two.
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

bool isWellFormedUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::optional<std::string> keyProblem(std::string_view key) {
  if (key.empty()) return std::string("empty key");
  std::string quoted = "key \"" + std::string(key) + "\"";
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7F) return "key with a control character";
    switch (c) {
      case '/': case '.': case '#': case '$': case '[': case ']':
        return quoted + " contains \"" + std::string(1, static_cast<char>(c)) + "\"";
      default:
        break;
    }
  }
  if (!isWellFormedUtf8(key)) return std::string("key that is not UTF-8");
  return std::nullopt;
}

bool isStorableText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && isWellFormedUtf8(text);
}

}  // namespace mensaro::cloud
