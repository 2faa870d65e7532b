/*
 * Turns an entry into a JSON object, with the date as text and the rows in their stored order.
 */
#include "shopping_widget/simple_entry.h"

#include "platform/foundation/calendar.h"

namespace mensaro::shopping_widget {

widgetkit::Json entryJson(const SimpleEntry& entry) {
  widgetkit::Json out = widgetkit::Json::object();
  out["date"] = foundation::formatRfc3339(entry.date);
  out["shoppingItems"] = entry.shoppingItems;
  return out;
}

}  // namespace mensaro::shopping_widget
