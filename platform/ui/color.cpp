/*
 * Parses hex colour text in three steps: trim both ends, scan the rest as one number, then let the
 * trimmed text's character count decide how that number splits into channels. The count and the
 * scan are independent, so text with stray characters inside still yields a colour. ICU supplies
 * the character classes and grapheme boundaries.
 */
#include "platform/ui/color.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace mensaro::ui {
namespace {

// Letters, marks and numbers: the characters a trim of "non-alphanumerics" keeps.
bool isAlphanumeric(UChar32 c) {
  if (c < 0) return false;  // a byte that does not decode
  const int8_t type = u_charType(c);
  const uint32_t mask = U_MASK(type);
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string_view trimNonAlphanumerics(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  // Moves by whole code points. If nothing qualifies, begin reaches length, the backward loop
  // doesn't run and the result is empty.
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (isAlphanumeric(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (isAlphanumeric(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// Length in user-perceived characters (grapheme clusters).
size_t characterCount(std::string_view text) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  // Plain ASCII, the usual case for hex text, skips the ICU work.
  if (ascii) return text.size();

  UErrorCode error = U_ZERO_ERROR;
  int32_t utf16Length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &utf16Length, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &error);
  // The first call only measures; with no buffer it reports an overflow error, which has to be
  // cleared because ICU functions do nothing when handed a failure code.
  error = U_ZERO_ERROR;
  std::vector<UChar> utf16(static_cast<size_t>(utf16Length) + 1);
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16Length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
  // On an ICU failure the count falls back to bytes, or below to UTF-16 units.
  if (U_FAILURE(error)) return text.size();
  UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", utf16.data(), utf16Length, &error);
  if (U_FAILURE(error)) return static_cast<size_t>(utf16Length);
  size_t count = 0;
  while (ubrk_next(breaks) != UBRK_DONE) ++count;
  ubrk_close(breaks);
  return count;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal scan as a text scanner does it: optional 0x / 0X, then digits
// up to the first non-digit; too many digits saturate.
uint64_t scanHex(std::string_view text) {
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      hexDigit(text[2]) >= 0) {
    i = 2;
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) break;
    // Another shift would lose the top bits. Once at the maximum, the value stays there for all
    // remaining digits.
    if (value > (std::numeric_limits<uint64_t>::max() >> 4)) {
      value = std::numeric_limits<uint64_t>::max();
      continue;
    }
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return value;
}

}  // namespace

Color colorFromHex(std::string_view hex) {
  const std::string_view trimmed = trimNonAlphanumerics(hex);
  const uint64_t v = scanHex(trimmed);
  // Used for any other length: nearly transparent, since alpha is 1 of 255.
  uint64_t alpha = 1, red = 1, green = 1, blue = 0;
  // Counts the trimmed text, not the digits scanned: "12ZZZZ" has six characters but scans as
  // 0x12, giving red 0, green 0, blue 18.
  switch (characterCount(trimmed)) {
    case 3:
      alpha = 255;
      // Multiplying by 17 doubles a digit: "FB8" gives 15, 11 and 8, so 255, 187 and 136. Three
      // characters hold at most three digits, so red needs no mask.
      red = (v >> 8) * 17;
      green = ((v >> 4) & 0xF) * 17;
      blue = (v & 0xF) * 17;
      break;
    case 6:
      alpha = 255;
      red = v >> 16;
      green = (v >> 8) & 0xFF;
      blue = v & 0xFF;
      break;
    case 8:
      // Alpha comes first: "80FF0000" is red at opacity 128/255.
      alpha = v >> 24;
      red = (v >> 16) & 0xFF;
      green = (v >> 8) & 0xFF;
      blue = v & 0xFF;
      break;
    default:
      break;
  }
  return Color{static_cast<double>(red) / 255.0, static_cast<double>(green) / 255.0,
               static_cast<double>(blue) / 255.0, static_cast<double>(alpha) / 255.0};
}

}  // namespace mensaro::ui
