#pragma once
// Timelines: what a widget's provider hands the host. A timeline is a list of
// entries (each with the date from which the host shows it) and a reload
// policy that says when the host asks for the next timeline: at the end of the
// timeline (after its last entry's date), after a given date, or never.
//
// The provider context tells a provider which family the host asks for.
// Plain values, usable from any thread.

#include "platform/dispatch/dispatch.h"
#include "platform/widgetkit/widget_family.h"

#include <utility>
#include <vector>

namespace mensaro::widgetkit {

using Time = dispatch::Time;

class TimelineReloadPolicy {
 public:
  enum class Kind { atEnd, after, never };

  static TimelineReloadPolicy atEnd() { return TimelineReloadPolicy(Kind::atEnd, {}); }
  static TimelineReloadPolicy after(Time date) { return TimelineReloadPolicy(Kind::after, date); }
  static TimelineReloadPolicy never() { return TimelineReloadPolicy(Kind::never, {}); }

  Kind kind() const { return kind_; }
  // The reload date of `after`; the epoch for the other kinds.
  Time date() const { return date_; }
  bool operator==(const TimelineReloadPolicy&) const = default;

 private:
  TimelineReloadPolicy(Kind kind, Time date) : kind_(kind), date_(date) {}
  Kind kind_;
  Time date_;
};

template <typename Entry>
struct Timeline {
  std::vector<Entry> entries;
  TimelineReloadPolicy policy = TimelineReloadPolicy::atEnd();
};

struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::systemMedium;
  bool isPreview = false;
};

}  // namespace mensaro::widgetkit
