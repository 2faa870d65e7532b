#pragma once
// Reading the text of a change-message payload: its lines, the week key at the
// front of a line, and the sections of the multi-section kinds ("FULL",
// "INITIAL"). Pure functions over string views into the caller's payload; they
// allocate nothing but the section list and may be called from any thread.
//
// Section markers. A multi-section payload is "Extra+" followed by the reserve
// dishes, then "\n" + marker + body for every further section. A reserve dish
// may itself begin with a marker text ("Snack+Cake"), so a marker is taken only
// where the text after it can start its section: the end of the payload, or a
// line break. Where the section holds week-keyed lines, a candidate whose next
// line is a week-keyed line (or a later marker) is preferred over one whose next
// line is not. The last section of "INITIAL" ("FridgeItems+") is taken at its
// last such place, because the store names before it are written unescaped and
// may read like a marker, while fridge rows never end a line right after one.

#include <optional>
#include <string_view>
#include <vector>

namespace mensaro::sync {

// Calls fn(line) for every piece of `body` between line feeds, empty pieces
// included (callers skip what they do not use).
template <typename Fn>
void forEachLine(std::string_view body, Fn&& fn) {
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    fn(body.substr(start, end - start));
    start = end + 1;
  }
}

// The ";"-separated fields of one line, read one at a time without
// allocating: two adjacent separators enclose an empty field, a separator at
// the end gives an empty last field, a line without ";" is one field.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}
  // The next field, or nothing after the last one.
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    size_t end = rest_.find(';');
    if (end == std::string_view::npos) {
      done_ = true;
      return rest_;
    }
    std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return field;
  }
  // The next field, or the empty text after the last one.
  std::string_view nextOrEmpty() { return next().value_or(std::string_view()); }
  bool atEnd() const { return done_; }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// True when `line` is empty or reads "null" (the skip-blank rule).
inline bool isBlankLine(std::string_view line) { return line.empty() || line == "null"; }

// True when `line` begins like a record of a week-keyed body: an optional sign,
// at least one digit, then ";". The value is not read (it may be out of range).
bool startsWithWeekKey(std::string_view line);

// How a section's marker is recognised (see the file comment).
enum class SectionFollows {
  weekKeyedLines,  // prefer a candidate followed by a week-keyed line or a later marker
  anyLines,        // the first candidate followed by a line break or the end
  lastSection,     // the last candidate followed by a line break or the end
};

struct SectionMarker {
  std::string_view marker;
  SectionFollows follows;
};

// Splits `payload`, which must start with `first`, at the given further
// markers, in order. Returns the bodies (the first one after `first`, then one
// per marker), or nothing when the payload does not start with `first` or a
// marker is missing or out of order.
std::optional<std::vector<std::string_view>> splitSections(
    std::string_view payload, std::string_view first,
    const std::vector<SectionMarker>& markers);

}  // namespace mensaro::sync
