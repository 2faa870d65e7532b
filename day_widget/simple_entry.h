#pragma once
// SimpleEntry: one timeline entry of the day widget — the day's three meals
// (extra main dishes appended), its four snack lists and the day shown.
// A plain value; any thread.

#include "platform/dispatch/dispatch.h"
#include "platform/widgetkit/extension_widget.h"

#include <string>
#include <vector>

namespace mensaro::day_widget {

using Time = dispatch::Time;

struct SimpleEntry {
  Time date;                          // when the host is to show the entry
  std::string breakfast;
  std::string lunch;
  std::string dinner;
  std::vector<std::string> snacks0;   // slot -1
  std::vector<std::string> snacks1;   // slot 0
  std::vector<std::string> snacks2;   // slot 1
  std::vector<std::string> snacks3;   // slot 2
  Time selectedDay;                   // the day the widget shows

  bool operator==(const SimpleEntry&) const = default;
};

// The entry shown before any plan is read: now, the texts "breakfast",
// "lunch", "dinner" and one "snack", on the shared day holder's day.
SimpleEntry placeholderEntry();

// {"date","breakfast","lunch","dinner","snacks0".."snacks3","selectedDay"},
// times in RFC 3339 local time.
widgetkit::Json entryJson(const SimpleEntry& entry);

}  // namespace mensaro::day_widget
