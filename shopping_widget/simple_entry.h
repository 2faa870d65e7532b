#pragma once
// SimpleEntry: the shopping widget's one timeline entry — its date and the
// whole shopping list, one row per item (field 0 the name, field 2 the
// quantity), duplicates removed, in stored order. Paging is the views'
// business. A plain value; any thread.

#include "platform/dispatch/dispatch.h"
#include "platform/widgetkit/extension_widget.h"
#include "store/store_types.h"

namespace mensaro::shopping_widget {

using Time = dispatch::Time;

struct SimpleEntry {
  Time date;
  store::Rows shoppingItems;

  bool operator==(const SimpleEntry&) const = default;
};

// {"date":"<RFC 3339>","shoppingItems":[["milk","dairy","1 l"],…]}
widgetkit::Json entryJson(const SimpleEntry& entry);

}  // namespace mensaro::shopping_widget
