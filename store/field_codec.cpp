#include "store/field_codec.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace mensaro::store {
namespace {

constexpr std::string_view kSemicolonMarker = "#SEMICOLON#";
constexpr std::string_view kNewlineMarker = "#newline#";

bool containsByte(std::string_view text, char c) {
  return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

}  // namespace

std::string encodeField(std::string_view text) {
  // The replacements never produce a character a later step looks for, so
  // one pass gives the same text as the three steps in turn.
  if (!containsByte(text, ';') && !containsByte(text, '\n') && !containsByte(text, '\r')) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == ';') {
      out.append(kSemicolonMarker);
    } else if (c == '\n' || c == '\r') {
      out.append(kNewlineMarker);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string decodeField(std::string_view text) {
  const bool hasCarriageReturn = containsByte(text, '\r');
  // Most fields hold no marker and no carriage return: copy them as they are.
  if (!hasCarriageReturn && !containsByte(text, '#')) return std::string(text);

  // One pass that gives what the three replacements in turn give. The
  // semicolon marker is replaced first, so it wins wherever it overlaps a
  // line-break marker; the only overlap possible is at the last "#" of
  // "#newline#": "#newline#SEMICOLON#" decodes to "#newline;". The ";" a
  // replacement produces can never be part of a "#newline#".
  std::string out;
  out.reserve(text.size());
  const char* base = text.data();
  const std::size_t size = text.size();
  std::size_t copied = 0;  // text before this index is in `out`
  std::size_t pos = 0;
  auto startsAt = [&](std::size_t at, std::string_view marker) {
    return at <= size && text.substr(at, marker.size()) == marker;
  };
  while (pos < size) {
    const void* hit = std::memchr(base + pos, '#', size - pos);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (startsAt(at, kSemicolonMarker)) {
      out.append(base + copied, at - copied);
      out.push_back(';');
      pos = copied = at + kSemicolonMarker.size();
    } else if (startsAt(at, kNewlineMarker) &&
               !startsAt(at + kNewlineMarker.size() - 1, kSemicolonMarker)) {
      out.append(base + copied, at - copied);
      out.push_back('\n');
      pos = copied = at + kNewlineMarker.size();
    } else {
      pos = at + 1;
    }
  }
  out.append(base + copied, size - copied);
  if (hasCarriageReturn) std::replace(out.begin(), out.end(), '\r', '\n');
  return out;
}

std::optional<long long> parseStrictInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read the magnitude as unsigned so that the most negative value fits.
  unsigned long long magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  constexpr unsigned long long kMax = 9223372036854775807ULL;
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? static_cast<long long>(-9223372036854775807LL - 1)
                                 : -static_cast<long long>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<long long>(magnitude);
}

std::size_t fieldCount(std::string_view line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), kFieldSeparator)) + 1;
}

void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* p = line.data();
  const char* end = p + line.size();
  for (;;) {
    const void* hit = p == end ? nullptr : std::memchr(p, kFieldSeparator, end - p);
    if (hit == nullptr) {
      fields.emplace_back(p, end - p);
      return;
    }
    const char* sep = static_cast<const char*>(hit);
    fields.emplace_back(p, sep - p);
    p = sep + 1;
  }
}

std::vector<std::string> decodeFields(std::string_view line) {
  std::vector<std::string> row;
  row.reserve(fieldCount(line));
  forEachField(line, [&](std::string_view field) { row.push_back(decodeField(field)); });
  return row;
}

std::size_t splitFirstFields(std::string_view line, std::string_view* out, std::size_t max) {
  std::size_t n = 0;
  const char* p = line.data();
  const char* end = p + line.size();
  while (n < max) {
    const void* hit = p == end ? nullptr : std::memchr(p, kFieldSeparator, end - p);
    if (hit == nullptr) {
      out[n++] = std::string_view(p, end - p);
      break;
    }
    const char* sep = static_cast<const char*>(hit);
    out[n++] = std::string_view(p, sep - p);
    p = sep + 1;
  }
  return n;
}

}  // namespace mensaro::store
