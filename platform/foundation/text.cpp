/*
 * Lower-cases UTF-8 text through ICU and checks whether bytes are well-formed UTF-8. Lower-casing
 * handles pure ASCII by itself; other text is cut at undecodable bytes, and the runs between them
 * go to a case map kept per thread. The validity check stands apart, decoding by hand and sharing
 * no state with it.
 */
#include "platform/foundation/text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace mensaro::foundation {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Lower-cases well-formed UTF-8 with the root locale; appends to `out`.
void appendLowercased(std::string_view text, std::string& out) {
  if (text.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  // Opened once per thread, so no lock is needed. If opening fails, the map stays null and this
  // thread's text is appended unchanged.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (!map) {
    out.append(text);
    return;
  }
  const size_t start = out.size();
  // Lower-casing can lengthen text: U+0130 grows from 2 bytes to 3. Sixteen of them (32 bytes in,
  // 48 out) just fit; seventeen need 51 where 50 are reserved, so ICU reports overflow with n = 51
  // and the second attempt fits.
  out.resize(start + text.size() + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data() + start,
                                     static_cast<int32_t>(out.size() - start), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(start + static_cast<size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(start + static_cast<size_t>(n));
    return;
  }
  // Drops any partial output, so the run is appended either fully mapped or unchanged.
  out.resize(start);
  out.append(text);
}

}  // namespace

std::string lowercased(std::string_view text) {
  std::string out;
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Well-formed runs go through ICU; bytes that do not decode are kept as
  // they are.
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t runStart = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    // Moves i past one character, or past ill-formed bytes with c negative. For "AB", 0xFF, "C"
    // the run "AB" is mapped, 0xFF copied, and "C" left for the call after the loop. Runs are
    // mapped whole because a capital sigma's lower case depends on its neighbours.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      appendLowercased(text.substr(runStart, at - runStart), out);
      out.append(text.substr(at, i - at));
      runStart = i;
    }
  }
  appendLowercased(text.substr(runStart), out);
  return out;
}

bool isValidUtf8(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (p < end) {
    // Skips ASCII 16 or 8 bytes at a time, straight to the first other byte.
#ifdef __SSE2__
    while (end - p >= 16) {
      // One bit per byte, set where the byte is 0x80 or more; the lowest set bit is the offset of
      // the first such byte. A mask of 0x20 moves p on by 5.
      const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      if (high) {
        p += __builtin_ctz(static_cast<unsigned>(high));
        break;
      }
      p += 16;
    }
#endif
    while (end - p >= 8) {
      std::uint64_t block;
      // memcpy because p may have any alignment.
      std::memcpy(&block, p, sizeof block);
      if (block & kHighBits) break;
      p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0xC2) return false;  // a continuation byte, or an overlong two-byte form
    if (c < 0xE0) {
      // The length test comes first, so a character cut off at the end is rejected without reading
      // past it.
      if (end - p < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (c < 0xF0) {
      if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      // E0 9F BF would be U+07FF, which fits in two bytes; below, ED A0 80 would be U+D800.
      if (c == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (c == 0xED && p[1] > 0x9F) return false;  // a surrogate
      p += 3;
    } else if (c < 0xF5) {
      if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) {
        return false;
      }
      if (c == 0xF0 && p[1] < 0x90) return false;  // overlong
      // F4 90 80 80 would be U+110000.
      if (c == 0xF4 && p[1] > 0x8F) return false;  // past U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace mensaro::foundation
