#pragma once
// Provider: the shopping widget's timeline provider. Placeholder: one row
// "grocery", nothing loaded. Snapshot: the loaded shopping list, dated when
// the load finished. Timeline: first lets the ShoppingCounter decide whether
// the page survives (beginTimeline()), then the same entry, with a reload two
// hours later.
//
// Every request builds its own week model and store and loads it (loadAll: a
// background task, then the main queue); `completion` runs exactly once, on
// the main queue. A value type without fields; any thread.

#include "platform/widgetkit/timeline.h"
#include "shopping_widget/simple_entry.h"

#include <functional>

namespace mensaro::shopping_widget {

struct Provider {
  SimpleEntry placeholder(const widgetkit::TimelineProviderContext& context) const;
  void getSnapshot(const widgetkit::TimelineProviderContext& context,
                   std::function<void(SimpleEntry)> completion) const;
  void getTimeline(const widgetkit::TimelineProviderContext& context,
                   std::function<void(widgetkit::Timeline<SimpleEntry>)> completion) const;
};

}  // namespace mensaro::shopping_widget
