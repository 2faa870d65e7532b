#pragma once
// Provider: the day widget's timeline provider. The host asks it for a
// placeholder (synchronous, loads nothing), a snapshot (today's meals) or a
// timeline (the family's selected day, one entry dated two hours ahead, reload
// at the end of the timeline).
//
// Every snapshot and timeline request builds its own week model and store,
// loads the store (loadAll: a background task, then the main queue), lets the
// household catch-up replay pending messages when one is installed and
// applies, and answers through `completion`, exactly once, on the queue that
// delivered the last step (the main queue, or the catch-up's queue). Nothing
// is cached between requests except the day holders.
//
// A value type without fields; may be called from any thread.

#include "day_widget/simple_entry.h"
#include "platform/widgetkit/timeline.h"

#include <functional>

namespace mensaro::day_widget {

struct Provider {
  SimpleEntry placeholder(const widgetkit::TimelineProviderContext& context) const;
  void getSnapshot(const widgetkit::TimelineProviderContext& context,
                   std::function<void(SimpleEntry)> completion) const;
  void getTimeline(const widgetkit::TimelineProviderContext& context,
                   std::function<void(widgetkit::Timeline<SimpleEntry>)> completion) const;
};

}  // namespace mensaro::day_widget
