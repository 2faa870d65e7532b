/*
 * Builds the widget's entries: placeholder() answers at once, while getSnapshot() and
 * getTimeline() share loadEntry(), which loads a fresh store for the current week and hands on the
 * deduplicated list. getTimeline() settles the page position before loading and wraps the entry in
 * a timeline with a reload time.
 */
#include "shopping_widget/provider.h"

#include "calendar/my_date_picker.h"
#include "platform/foundation/calendar.h"
#include "shopping_widget/shopping_counter.h"
#include "shopping_widget/unique_rows.h"
#include "store/meal_plan.h"

#include <memory>
#include <utility>

namespace mensaro::shopping_widget {
namespace {

// The load sequence shared by snapshot and timeline; `done` gets the entry.
void loadEntry(std::function<void(SimpleEntry)> done) {
  calendar::MyDatePicker picker;
  picker.date = dispatch::now();
  picker.refreshWeek(true);
  auto store = store::MealPlan::create();
  store->firstDateOfWeek = picker.firstDayOfWeek;
  store->loadAll([store, done = std::move(done)](store::LoadOutcome outcome) {
    // A failed load still produces an entry, from whatever rows the store holds, so done runs
    // either way.
    if (outcome.ok()) store->shoppingList = std::move(outcome.loaded->shoppingList);
    SimpleEntry entry;
    entry.date = dispatch::now();
    entry.shoppingItems = removingDuplicateRows(std::move(store->shoppingList));
    done(std::move(entry));
  });
}

}  // namespace

SimpleEntry Provider::placeholder(const widgetkit::TimelineProviderContext&) const {
  return SimpleEntry{dispatch::now(), {{"grocery"}}};
}

void Provider::getSnapshot(const widgetkit::TimelineProviderContext&,
                           std::function<void(SimpleEntry)> completion) const {
  loadEntry(std::move(completion));
}

void Provider::getTimeline(const widgetkit::TimelineProviderContext&,
                           std::function<void(widgetkit::Timeline<SimpleEntry>)> completion) const {
  // Only timeline requests do this: a snapshot neither resets the page nor uses up didAction.
  ShoppingCounter::shared().beginTimeline();
  loadEntry([completion = std::move(completion)](SimpleEntry entry) {
    // Counted from the end of the load: finished at 10:05, the reload is set for 12:05.
    const Time reload = foundation::Calendar::current().addingHours(dispatch::now(), 2);
    widgetkit::Timeline<SimpleEntry> timeline;
    timeline.entries.push_back(std::move(entry));
    timeline.policy = widgetkit::TimelineReloadPolicy::after(reload);
    completion(std::move(timeline));
  });
}

}  // namespace mensaro::shopping_widget
