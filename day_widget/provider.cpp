#include "day_widget/provider.h"

#include "calendar/my_date_picker.h"
#include "day_widget/day_holder.h"
#include "day_widget/entry_builder.h"
#include "day_widget/household_catch_up.h"
#include "platform/foundation/calendar.h"
#include "store/meal_plan.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace mensaro::day_widget {
namespace {

// What one snapshot or timeline request owns until it has answered.
struct Request {
  widgetkit::WidgetFamily family;
  Time entryDate;
  calendar::MyDatePicker picker;
  store::MealPlanPtr store = store::MealPlan::create();
};

// Building the entry from `source` (the loaded or caught-up store).
SimpleEntry buildEntry(Request& request, const store::MealPlanPtr& source, bool failed) {
  SimpleEntry entry;
  entry.date = request.entryDate;
  if (!failed && source) {
    // The request's store takes the plan of the source; both end with the request.
    auto& mine = *request.store;
    mine.mealPlan = std::move(source->mealPlan);
    mine.detailPlan = std::move(source->detailPlan);
    mine.snackPlan = std::move(source->snackPlan);
    DayTexts day = readDay(mine.mealPlan, mine.detailPlan, mine.snackPlan,
                           request.picker.selectedWeek, request.picker.doa);
    entry.breakfast = std::move(day.breakfast);
    entry.lunch = std::move(day.lunch);
    entry.dinner = std::move(day.dinner);
    entry.snacks0 = std::move(day.snacks[0]);
    entry.snacks1 = std::move(day.snacks[1]);
    entry.snacks2 = std::move(day.snacks[2]);
    entry.snacks3 = std::move(day.snacks[3]);
  }
  entry.selectedDay = holderFor(request.family).day;
  return entry;
}

// The entry reads only the week-keyed texts. The recipe and shopping side of
// a loaded store, about half of a long-kept household, is let go before the
// household catch-up, so that the extension never holds it together with
// the messages it replays (this store is never saved).
void releaseWhatTheEntryNeverReads(store::MealPlan& loaded) {
  auto release = [](auto& collection) { std::decay_t<decltype(collection)>().swap(collection); };
  release(loaded.suggestions);
  release(loaded.breakfastSuggestions);
  release(loaded.lunchDinnerSuggestions);
  release(loaded.snackSuggestions);
  release(loaded.categories);
  release(loaded.recipeMapping);
  release(loaded.ingredientsList);
  release(loaded.categoriesMapping);
  release(loaded.recipeInstructions);
  release(loaded.recipeRatings);
  release(loaded.importedRecipes);
  release(loaded.oldShoppingList);
  release(loaded.shoppingSuggestions);
  release(loaded.sectionMapping);
  release(loaded.fridgeSectionMapping);
  release(loaded.imageMapping);
  release(loaded.imageSyncMapping);
  release(loaded.shoppingPricing);
}

// Loads the request's store and runs the preparation steps; `done` gets the entry.
void loadAndBuild(std::shared_ptr<Request> request, std::function<void(SimpleEntry)> done) {
  request->store->firstDateOfWeek = request->picker.firstDayOfWeek;
  auto store = request->store;
  store->loadAll([request = std::move(request), done = std::move(done)](store::LoadOutcome outcome) {
    BuildEntry build = [request, done](store::MealPlanPtr source, bool failed) {
      done(buildEntry(*request, source, failed || !source));
    };
    if (!outcome.ok()) {
      build(nullptr, true);
      return;
    }
    outcome.loaded->firstDateOfWeek = request->store->firstDateOfWeek;
    releaseWhatTheEntryNeverReads(*outcome.loaded);
    if (catchUpHousehold(outcome.loaded, build)) return;
    build(outcome.loaded, false);
  });
}

}  // namespace

SimpleEntry Provider::placeholder(const widgetkit::TimelineProviderContext&) const {
  return placeholderEntry();
}

void Provider::getSnapshot(const widgetkit::TimelineProviderContext& context,
                           std::function<void(SimpleEntry)> completion) const {
  auto request = std::make_shared<Request>();
  request->family = context.family;
  request->entryDate = dispatch::now();
  request->picker.date = request->entryDate;
  request->picker.refreshWeek(true);
  loadAndBuild(std::move(request), std::move(completion));
}

void Provider::getTimeline(const widgetkit::TimelineProviderContext& context,
                           std::function<void(widgetkit::Timeline<SimpleEntry>)> completion) const {
  DayHolder& holder = holderFor(context.family);
  holder.beginTimeline();
  auto request = std::make_shared<Request>();
  request->family = context.family;
  request->entryDate = foundation::Calendar::current().addingSeconds(dispatch::now(), 7200);
  request->picker.date = holder.day;
  request->picker.refreshWeek(true);
  loadAndBuild(std::move(request), [completion = std::move(completion)](SimpleEntry entry) {
    widgetkit::Timeline<SimpleEntry> timeline;
    timeline.entries.push_back(std::move(entry));
    timeline.policy = widgetkit::TimelineReloadPolicy::atEnd();
    completion(std::move(timeline));
  });
}

}  // namespace mensaro::day_widget
