#include "platform/foundation/text.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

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
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (!map) {
    out.append(text);
    return;
  }
  const size_t start = out.size();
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

}  // namespace mensaro::foundation
