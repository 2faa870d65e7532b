/*
 * Helpers for the text form of stored plans: escaping and splitting fields, strict number parsing,
 * and moving snack entries when the first day of the week changes. weekShift gives the day offset
 * that shiftSnackDays then applies to its keys.
 */
#pragma once
// TEMPORARY stand-in for store/field_codec.h until the store branch lands.
#include "store/store_types.h"
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mensaro::store {

// `from` must not be empty, since an empty match would not advance the search. Inserted text is
// not searched again.
inline std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}
inline std::string encodeField(std::string_view t) {
  // Both line-break characters share one mark, so a carriage return comes back from decodeField as
  // a newline.
  return replaceAll(replaceAll(replaceAll(t, ";", "#SEMICOLON#"), "\n", "#newline#"), "\r", "#newline#");
}
inline std::string decodeField(std::string_view t) {
  return replaceAll(replaceAll(replaceAll(t, "#SEMICOLON#", ";"), "#newline#", "\n"), "\r", "\n");
}
inline std::string_view trimEdges(std::string_view t) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (!t.empty() && ws(t.front())) t.remove_prefix(1);
  while (!t.empty() && ws(t.back())) t.remove_suffix(1);
  return t;
}
inline std::optional<long long> parseStrictInteger(std::string_view t) {
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Parsing must reach the end of the text: "12x" is refused, and so is a number too large for
  // long long.
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}
inline std::vector<std::string_view> split(std::string_view t, char sep) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t hit = t.find(sep, pos);
    // The rest is added even when empty, so the result has at least one piece; "1..2" split at '.'
    // gives "1", "" and "2".
    if (hit == std::string_view::npos) { out.push_back(t.substr(pos)); break; }
    out.push_back(t.substr(pos, hit - pos));
    pos = hit + 1;
  }
  return out;
}
inline std::optional<double> parseNumber(std::string_view t) {
  double v = 0; auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}
inline int weekShift(long long from, long long to) {
  // From day 7 on, the result equals from % 7 minus to % 7: moving from 19723 to 19724 gives 4 - 5
  // = -1.
  auto ds = [](long long f) { return static_cast<int>((7 - f) % 7); };
  return ds(to) - ds(from);
}
inline SnackPlan shiftSnackDays(const SnackPlan& m, int n) {
  SnackPlan out;
  for (auto& [k, week] : m) for (auto& [sk, text] : week) {
    auto parts = split(sk, '.');
    if (parts.size() < 3) continue;
    auto d = parseStrictInteger(parts[0]); if (!d) continue;
    long long nd = *d + n, key = k;
    // Crossing a week edge moves the entry to the neighbouring week: day 1 shifted by -1 becomes
    // day 7 under key - 7. One correction is enough for shifts of up to seven days.
    if (nd < 1) { nd += 7; key -= 7; } else if (nd > 7) { nd -= 7; key += 7; }
    out[key][std::to_string(nd) + "." + std::string(parts[1]) + "." + std::string(parts[2])] = text;
  }
  return out;
}

}  // namespace mensaro::store
