// The store's side of the watch link: after a save the snapshot sends its
// shopping and fridge texts; a restore sends the texts it just wrote.

#include "store/meal_plan.h"
#include "store/serializers.h"
#include "watch/watch_connector.h"

namespace mensaro::store {

void MealPlan::updateWatch() const {
  // The fridge text is always present after a save (empty for an empty list),
  // so the watch always gets both keys.
  watch::WatchConnector::shared().sendLists(serializeShoppingRows(shoppingList),
                                            serializeFridgeRows(fridgeList));
}

void MealPlan::sendListsToWatch(const std::string& shopping, const std::string& fridge) {
  watch::WatchConnector::shared().sendLists(shopping, fridge);
}

}  // namespace mensaro::store
