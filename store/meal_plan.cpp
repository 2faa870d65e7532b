// MealPlan: observation, snapshots and the documents folder.

#include "store/meal_plan.h"

#include "platform/foundation/paths.h"

namespace mensaro::store {

// Lets callers watch a plan and takes detached copies of it. Observers sit in a map under rising
// tokens, guarded by observersMutex_; notifyWillChange() copies them out under that lock and then
// calls them in the order they were added. makeSnapshot() copies field by field into a new store
// without observers, so changing the copy's lists leaves the live plan alone.
int MealPlan::addWillChangeObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  int token = nextObserverToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

// An unknown or already removed token erases nothing. A pass of notifyWillChange() that has
// already copied its list still calls the removed observer once.
void MealPlan::removeWillChangeObserver(int token) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  observers_.erase(token);
}

void MealPlan::notifyWillChange() {
  std::vector<Observer> toCall;
  {
    std::lock_guard<std::mutex> lock(observersMutex_);
    if (observers_.empty()) return;
    toCall.reserve(observers_.size());
    // The copies keep a callable alive even when it removes itself while running.
    for (const auto& [token, observer] : observers_) toCall.push_back(observer);
  }
  // Called outside the lock, so an observer may add or remove observers.
  for (const Observer& observer : toCall) observer(*this);
}

// Takes no lock, so a live store must be copied on the main queue, where its collections are
// changed. A field not listed here keeps its default in the copy, as email and pendingSaveRequest
// do, so a new field that saves or sync need has to be added by hand.
MealPlanPtr MealPlan::makeSnapshot() const {
  auto copy = MealPlan::create();
  MealPlan& s = *copy;
  s.internalTimestamp = internalTimestamp;
  s.dbTimestamp = dbTimestamp;
  s.backupScheduled = backupScheduled;
  // Every collection of the plan, the three in-memory suggestion lists too.
  s.mealPlan = mealPlan;
  s.detailPlan = detailPlan;
  s.extras = extras;
  s.extraDetails = extraDetails;
  s.snackPlan = snackPlan;
  s.snackPlanDetail = snackPlanDetail;
  s.dailyNotes = dailyNotes;
  s.suggestions = suggestions;
  s.breakfastSuggestions = breakfastSuggestions;
  s.lunchDinnerSuggestions = lunchDinnerSuggestions;
  s.snackSuggestions = snackSuggestions;
  s.categories = categories;
  s.recipeMapping = recipeMapping;
  s.ingredientsList = ingredientsList;
  s.categoriesMapping = categoriesMapping;
  s.recipeInstructions = recipeInstructions;
  s.recipeRatings = recipeRatings;
  s.importedRecipes = importedRecipes;
  s.mealRules = mealRules;
  s.oldShoppingList = oldShoppingList;
  s.shoppingList = shoppingList;
  s.fridgeList = fridgeList;
  s.stores = stores;
  s.shoppingSections = shoppingSections;
  s.fridgeSections = fridgeSections;
  s.shoppingSuggestions = shoppingSuggestions;
  s.sectionMapping = sectionMapping;
  s.fridgeSectionMapping = fridgeSectionMapping;
  s.imageMapping = imageMapping;
  s.imageSyncMapping = imageSyncMapping;
  s.shoppingPricing = shoppingPricing;
  // State that saves and sync read from the snapshot.
  s.siteRecipes = siteRecipes;
  s.siteRecipesDownloaded = siteRecipesDownloaded;
  s.argonRecipeNames = argonRecipeNames;
  s.argonCookingPreferences = argonCookingPreferences;
  s.uid = uid;
  s.connections = connections;
  s.firstDateOfWeek = firstDateOfWeek;
  s.recipeChange = recipeChange;
  s.messageCounter = messageCounter;
  s.syncWidgetScheduled = syncWidgetScheduled;
  s.noMessages = noMessages;
  return copy;
}

std::filesystem::path MealPlan::documentsDirectory() {
  return foundation::paths::documentsDirectory();
}

}  // namespace mensaro::store
