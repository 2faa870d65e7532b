/*
 * Cuts a multi-section payload into views of its section bodies. splitSections takes the markers
 * in order and asks findMarker for each one, starting where the previous marker ended; isCandidate
 * and isPreferred weed out dish or store names that read like a marker. A marker's position is
 * that of the line feed in front of it, hence the "+ 1" in the offsets. The views point into the
 * payload, which must outlive them.
 */
#include "sync/payload_text.h"

namespace mensaro::sync {

bool startsWithWeekKey(std::string_view line) {
  size_t i = 0;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  const size_t digitsStart = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  // "-12;Soup" stops at the ";" with two digits read and passes; "+;" has no digit and "12" no
  // separator, so both fail.
  return i > digitsStart && i < line.size() && line[i] == ';';
}

namespace {

constexpr size_t kNone = std::string_view::npos;

// Position of the "\n" in front of `marker` when the marker there is followed
// by the end of the payload or a line break.
bool isCandidate(std::string_view payload, size_t at, std::string_view marker) {
  // The caller has already matched the marker at `at + 1`, so `after` is at most the payload size
  // and the index below stays in range.
  const size_t after = at + 1 + marker.size();
  return after == payload.size() || payload[after] == '\n';
}

// The line after a candidate begins like a week-keyed record, or is a later
// marker, or there is none.
bool isPreferred(std::string_view payload, size_t at, std::string_view marker,
                 const std::vector<SectionMarker>& later) {
  const size_t after = at + 1 + marker.size();
  if (after == payload.size()) return true;
  // Relies on isCandidate having passed: a line feed stands at `after`, so this start is at most
  // the payload size and `rest` may be empty.
  std::string_view rest = payload.substr(after + 1);
  if (startsWithWeekKey(rest)) return true;
  for (const SectionMarker& next : later) {
    if (rest.starts_with(next.marker)) return true;
  }
  return false;
}

size_t findMarker(std::string_view payload, size_t from, const SectionMarker& wanted,
                  const std::vector<SectionMarker>& later) {
  // The needle is "\n" + marker; searched without building it.
  auto nextHit = [&](size_t pos) {
    while (true) {
      size_t at = payload.find('\n', pos);
      if (at == kNone) return kNone;
      if (payload.substr(at + 1).starts_with(wanted.marker)) return at;
      pos = at + 1;
    }
  };
  switch (wanted.follows) {
    case SectionFollows::anyLines:
      for (size_t at = nextHit(from); at != kNone; at = nextHit(at + 1)) {
        if (isCandidate(payload, at, wanted.marker)) return at;
      }
      return kNone;
    case SectionFollows::weekKeyedLines: {
      size_t fallback = kNone;
      for (size_t at = nextHit(from); at != kNone; at = nextHit(at + 1)) {
        if (!isCandidate(payload, at, wanted.marker)) continue;
        if (isPreferred(payload, at, wanted.marker, later)) return at;
        // Only the first unpreferred hit is kept. In "\nSnack+\nB;\nSnack+\n5;x" the first hit
        // becomes the fallback, but the second is followed by "5;" and wins.
        if (fallback == kNone) fallback = at;
      }
      return fallback;
    }
    case SectionFollows::lastSection: {
      size_t pos = payload.size();
      while (pos > from) {
        // Searching from `pos - 1` steps past the line feed just refused; `pos > from` keeps the
        // subtraction from wrapping below zero.
        size_t at = payload.rfind('\n', pos - 1);
        if (at == kNone || at < from) return kNone;
        if (payload.substr(at + 1).starts_with(wanted.marker) &&
            isCandidate(payload, at, wanted.marker)) {
          return at;
        }
        pos = at;
      }
      return kNone;
    }
  }
  return kNone;
}

}  // namespace

std::optional<std::vector<std::string_view>> splitSections(
    std::string_view payload, std::string_view first,
    const std::vector<SectionMarker>& markers) {
  if (!payload.starts_with(first)) return std::nullopt;
  std::vector<std::string_view> bodies;
  bodies.reserve(markers.size() + 1);
  size_t bodyStart = first.size();
  for (size_t i = 0; i < markers.size(); ++i) {
    // Lets an empty section count as preferred when the next line is already a later marker, as in
    // "\nSnack+\nSnackDetail+".
    const std::vector<SectionMarker> later(markers.begin() + static_cast<long>(i) + 1,
                                           markers.end());
    const size_t at = findMarker(payload, bodyStart, markers[i], later);
    if (at == kNone) return std::nullopt;
    bodies.push_back(payload.substr(bodyStart, at - bodyStart));
    // A line feed right after the marker stays in the body, so "WeekPlan+\n5;x" gives "\n5;x",
    // whose first line is empty.
    bodyStart = at + 1 + markers[i].marker.size();
  }
  bodies.push_back(payload.substr(bodyStart));
  return bodies;
}

}  // namespace mensaro::sync
