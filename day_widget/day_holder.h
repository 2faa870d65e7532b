#pragma once
// DayHolder: the selected day of one widget family. The switch-day intents
// move it and set didAction; the next timeline request keeps the moved day,
// any other timeline request goes back to today (beginTimeline()).
//
// Holders are process-wide: the registry (by family name, "medium" and
// "large") and sharedDayHolder() (every other family and the placeholder) are
// created on first use and live until the process ends; a new extension
// process starts every family on the current day. References stay valid for
// the life of the process. A holder's fields are plain values without locks:
// the serve loop runs intents and requests one after the other.

#include "platform/dispatch/dispatch.h"
#include "platform/widgetkit/widget_family.h"

#include <string>

namespace mensaro::day_widget {

using Time = dispatch::Time;

class DayHolder {
 public:
  DayHolder();

  Time day;                 // the selected day (only its calendar day matters)
  bool didAction = false;   // set by a switch-day intent for the next timeline
  bool isUpdating = false;  // true for 0.1 s after a day switch

  // Start of a timeline request: today unless an intent has just moved the day.
  void beginTimeline();
};

// The holder stored under `named`, created with the initial values on first use.
DayHolder& dayHolder(const std::string& named);
// The holder of every family without one of its own, and of the placeholder.
DayHolder& sharedDayHolder();
// medium -> dayHolder("medium"), large -> dayHolder("large"), else sharedDayHolder().
DayHolder& holderFor(widgetkit::WidgetFamily family);

// Forgets every holder, as a new process would start (tests only).
void resetDayHoldersForTesting();

}  // namespace mensaro::day_widget
