/*
 * Steps a family's selected day under a 100 ms guard; a refused step changes nothing and does not
 * prolong the guard.
 */
#include "day_widget/switch_day_intent.h"

#include "day_widget/day_holder.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/calendar.h"

#include <chrono>

namespace mensaro::day_widget {

bool switchDay(bool next, const std::string& family) {
  DayHolder& holder = dayHolder(family);
  if (holder.isUpdating) return false;
  holder.isUpdating = true;
  holder.day = foundation::Calendar::current().addingDays(holder.day, next ? 1 : -1);
  // Captures the name by value, because the caller's string may be gone when the task runs.
  dispatch::mainQueue().asyncAfter(std::chrono::milliseconds(100),
                                   [family] { dayHolder(family).isUpdating = false; });
  return true;
}

void markDayAction(const std::string& family) { dayHolder(family).didAction = true; }

}  // namespace mensaro::day_widget
