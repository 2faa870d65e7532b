/*
 * Keeps the selected days in one process-wide registry and hands out references into it. Its mutex
 * covers lookup and creation only, so callers read and change a holder's fields outside the lock.
 * holderFor picks the named or shared holder, and beginTimeline then settles which day that holder
 * shows.
 */
#include "day_widget/day_holder.h"

#include <map>
#include <memory>
#include <mutex>

namespace mensaro::day_widget {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<DayHolder>> holders;
  std::unique_ptr<DayHolder> shared;
};

Registry& registry() {
  static Registry* instance = new Registry();  // lives as long as the process
  return *instance;
}

}  // namespace

DayHolder::DayHolder() : day(dispatch::now()) {}

void DayHolder::beginTimeline() {
  // The flag is spent by one request: the first timeline after a switch keeps the moved day, the
  // next returns to today.
  if (!didAction) day = dispatch::now();
  didAction = false;
}

DayHolder& dayHolder(const std::string& named) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.holders[named];
  if (!slot) slot = std::make_unique<DayHolder>();
  return *slot;
}

DayHolder& sharedDayHolder() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.shared) r.shared = std::make_unique<DayHolder>();
  return *r.shared;
}

DayHolder& holderFor(widgetkit::WidgetFamily family) {
  switch (family) {
    case widgetkit::WidgetFamily::systemMedium:
      return dayHolder("medium");
    case widgetkit::WidgetFamily::systemLarge:
      return dayHolder("large");
    default:
      return sharedDayHolder();
  }
}

void resetDayHoldersForTesting() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.holders.clear();
  r.shared.reset();
}

}  // namespace mensaro::day_widget
