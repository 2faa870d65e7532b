// Restoring the week plan, the snacks and the shopping list from the backups
// that saves keep in the app group's shared suite (the fallbacks of the load).

#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/field_codec.h"
#include "store/meal_plan.h"
#include "store/readers.h"

#include <algorithm>

namespace mensaro::store {
namespace {

// Has to open the same suite the saves write to, or the restores find no text.
foundation::UserDefaults sharedSuite() {
  return foundation::UserDefaults::suite(foundation::kAppGroup);
}

// True for a list without texts as well.
bool allTextsEmpty(const TextList& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); });
}

}  // namespace

void restoreWeekPlanText(MealPlan& plan, std::string_view text) {
  TextLines pieces(text, TextLines::Breaks::kLineFeed);
  std::string_view piece;
  while (pieces.next(piece)) storeWeekPlannerRecord(plan, piece);
}

void restoreSnackText(SnackPlan& snacks, std::string_view text) {
  TextLines pieces(text, TextLines::Breaks::kLineFeed);
  std::string_view piece;
  while (pieces.next(piece)) storeSnackRecord(snacks, piece);
}

// Appends to the list without clearing it; restoreShoppingListBackup() calls it only when the list
// is empty.
void restoreShoppingListText(MealPlan& plan, std::string_view text) {
  TextLines pieces(text, TextLines::Breaks::kLineFeed);
  std::string_view piece;
  while (pieces.next(piece)) {
    Row row = shoppingRowFromLine(piece);
    // Lines that parse to fewer than two fields are dropped; the others are stored as priceItem()
    // returns them.
    if (row.size() >= 2) plan.shoppingList.push_back(plan.priceItem(std::move(row)));
  }
}

void MealPlan::restoreMealPlanBackup() {
  // Blank means no entry, or one entry whose texts are all empty; two entries keep the restore
  // from running even if their texts are empty.
  bool blank = mealPlan.empty() || (mealPlan.size() == 1 && allTextsEmpty(mealPlan.begin()->second));
  if (!blank) return;
  std::optional<std::string> text = sharedSuite().string(kMealPlanBackupKey);
  if (!text) return;
  // Sent before the change, and only once a text was found, so a restore with nothing to read
  // announces nothing.
  notifyWillChange();
  restoreWeekPlanText(*this, *text);
}

void MealPlan::restoreSnackBackups() {
  // snackPlan alone decides for both maps: when it has entries, neither backup is read.
  if (!snackPlan.empty()) return;
  foundation::UserDefaults suite = sharedSuite();
  if (std::optional<std::string> text = suite.string(kSnackPlanBackupKey)) {
    notifyWillChange();
    snackPlan.clear();
    restoreSnackText(snackPlan, *text);
  }
  // Independent of the backup above: a missing text leaves its map as it was, a found one replaces
  // it.
  if (std::optional<std::string> text = suite.string(kSnackPlanDetailBackupKey)) {
    notifyWillChange();
    snackPlanDetail.clear();
    restoreSnackText(snackPlanDetail, *text);
  }
}

void MealPlan::restoreShoppingListBackup() {
  if (!shoppingList.empty()) return;
  std::optional<std::string> text = sharedSuite().string(kShoppingListBackupKey);
  if (!text) return;
  notifyWillChange();
  restoreShoppingListText(*this, *text);
}

}  // namespace mensaro::store
