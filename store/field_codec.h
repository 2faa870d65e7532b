#pragma once
// The record codec of the plan files: one record per line, fields separated by
// ";", and inside a field ";" written as "#SEMICOLON#" and a line break as
// "#newline#". Also the two small text rules every reader shares: trimEdges()
// and the strict decimal integer reading.
//
// Pure functions on text; any thread. Splitting hands out string_views into
// the caller's line, so a reader allocates only for the texts it keeps.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mensaro::store {

inline constexpr char kFieldSeparator = ';';

// ";" -> "#SEMICOLON#", then line feed -> "#newline#", then carriage return
// -> "#newline#".
std::string encodeField(std::string_view text);
// "#SEMICOLON#" -> ";", then "#newline#" -> line feed, then carriage return ->
// line feed; each step over the result of the one before.
std::string decodeField(std::string_view text);

// Strips spaces, tabs and line feeds at both ends; nothing else.
inline std::string_view trimEdges(std::string_view text) {
  auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && edge(text[begin])) ++begin;
  while (end > begin && edge(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}
inline std::string trimEdges(const std::string& text) {
  return std::string(trimEdges(std::string_view(text)));
}
inline std::string trimEdges(const char* text) { return trimEdges(std::string(text)); }

// An optional "+" or "-", then one or more digits 0-9 and nothing else; none
// for anything else, including values outside the signed 64-bit range.
std::optional<long long> parseStrictInteger(std::string_view text);

// Number of fields of a line under plain splitting (";" count + 1).
std::size_t fieldCount(std::string_view line);
// Plain splitting: two adjacent separators enclose an empty field, a trailing
// separator gives an empty last field, a line without ";" is one field.
// `fields` is cleared first; its capacity is reused between calls.
void splitFields(std::string_view line, std::vector<std::string_view>& fields);
// The first `max` fields only, into `out`; returns how many were written.
std::size_t splitFirstFields(std::string_view line, std::string_view* out, std::size_t max);

// Calls `f(field)` for every field of plain splitting, in order, without
// collecting them.
template <typename F>
void forEachField(std::string_view line, F&& f) {
  for (;;) {
    std::size_t sep = line.find(kFieldSeparator);
    if (sep == std::string_view::npos) {
      f(line);
      return;
    }
    f(line.substr(0, sep));
    line.remove_prefix(sep + 1);
  }
}

// Every field decoded, as a row (reserved to its final size).
std::vector<std::string> decodeFields(std::string_view line);

inline bool hasFieldSeparator(std::string_view line) {
  return line.find(kFieldSeparator) != std::string_view::npos;
}

}  // namespace mensaro::store
