// The watch update of a saved snapshot. The watch link is not attached yet:
// both calls do nothing until the watch connector takes them over.

#include "store/meal_plan.h"

namespace mensaro::store {

void MealPlan::updateWatch() const {}

void MealPlan::sendListsToWatch(const std::string&, const std::string&) {}

}  // namespace mensaro::store
