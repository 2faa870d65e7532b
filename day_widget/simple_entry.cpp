/*
 * Turns an entry into a flat JSON object and makes a fixed-text entry that needs no store, only
 * the clock and the shared day holder.
 */
#include "day_widget/simple_entry.h"

#include "day_widget/day_holder.h"

#include "platform/foundation/calendar.h"

namespace mensaro::day_widget {

widgetkit::Json entryJson(const SimpleEntry& entry) {
  widgetkit::Json out = widgetkit::Json::object();
  out["date"] = foundation::formatRfc3339(entry.date);
  out["breakfast"] = entry.breakfast;
  out["lunch"] = entry.lunch;
  out["dinner"] = entry.dinner;
  out["snacks0"] = entry.snacks0;
  out["snacks1"] = entry.snacks1;
  out["snacks2"] = entry.snacks2;
  out["snacks3"] = entry.snacks3;
  // Can differ from "date": a timeline entry is dated two hours ahead, while this is its holder's
  // day.
  out["selectedDay"] = foundation::formatRfc3339(entry.selectedDay);
  return out;
}

SimpleEntry placeholderEntry() {
  SimpleEntry entry;
  entry.date = dispatch::now();
  entry.breakfast = "breakfast";
  entry.lunch = "lunch";
  entry.dinner = "dinner";
  entry.snacks1 = {"snack"};
  entry.selectedDay = sharedDayHolder().day;
  return entry;
}

}  // namespace mensaro::day_widget
