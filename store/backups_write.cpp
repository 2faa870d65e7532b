// The shared-suite backups a save writes from its snapshot: the week plan and
// the snacks of the recent weeks, and the whole shopping list. The widget
// extensions read them when they have no plan files of their own.

#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/meal_plan.h"
#include "store/serializers.h"
#include "store/week_keys.h"

namespace mensaro::store {
namespace {

// An unavailable suite leaves the backups unwritten; the save goes on.
void storeBackup(const char* key, std::string text) {
  foundation::UserDefaults::suite(foundation::kAppGroup).set(key, std::move(text));
}

}  // namespace

void MealPlan::writeMealPlanBackup() const {
  const long long week = currentWeekKey();
  storeBackup(kMealPlanBackupKey,
              serializeWeekPlan(recentWeeks(mealPlan, week), recentWeeks(detailPlan, week)));
  writeShoppingListBackup();
}

void MealPlan::writeShoppingListBackup() const {
  storeBackup(kShoppingListBackupKey, serializeShoppingRows(shoppingList));
}

void MealPlan::writeSnackBackups() const {
  const long long week = currentWeekKey();
  storeBackup(kSnackPlanBackupKey, serializeSnackPlan(recentWeeks(snackPlan, week)));
  storeBackup(kSnackPlanDetailBackupKey, serializeSnackPlan(recentWeeks(snackPlanDetail, week)));
}

}  // namespace mensaro::store
