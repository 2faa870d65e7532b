// loadAll: the 26 readers in order on a fresh store, then the hand-over on
// the main queue.

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "store/damaged_files.h"
#include "store/meal_plan.h"
#include "store/readers.h"
#include "store/store_hooks.h"

#include <cerrno>

namespace mensaro::store {
namespace {

// How a plan file read: the reader's status, and whether every line was
// well-formed UTF-8. A file that is there but did not read cleanly is noted,
// so that the next save keeps it before replacing it.
struct ReadOutcome {
  Status status;
  bool validUtf8 = true;
  // The platform reads a plan file as UTF-8 or not at all.
  bool readAsUtf8() const { return status.ok && validUtf8; }
};

ReadOutcome noted(const std::filesystem::path& file, const LineSource& lines, Status status) {
  ReadOutcome outcome{std::move(status), lines.validUtf8()};
  const bool missing = !outcome.status.ok && outcome.status.code == ENOENT;
  noteFileReadCleanly(file, missing || outcome.readAsUtf8());
  return outcome;
}

template <typename Reader>
ReadOutcome readPlanFile(MealPlan& plan, const std::filesystem::path& documents, const char* file,
                         Reader&& read) {
  FileLines lines(documents / file);
  Status status = read(plan, lines);
  return noted(documents / file, lines, std::move(status));
}

Status readShoppingListOnly(MealPlan& plan, LineSource& lines) {
  return readShoppingList(plan, lines);
}
Status readFridgeItemsOnly(MealPlan& plan, LineSource& lines) {
  return readFridgeItems(plan, lines);
}

// Reads the shopping or fridge file; once it has been read to its end (and,
// with `needsUtf8`, read as UTF-8), its text goes to `hook` on the main queue.
ReadOutcome readWatchedFile(MealPlan& plan, const std::filesystem::path& documents,
                            const char* file, Status (*read)(MealPlan&, LineSource&, std::string*),
                            const std::function<void(std::string)>& hook, bool needsUtf8) {
  std::string text;
  FileLines lines(documents / file);
  ReadOutcome outcome = noted(documents / file, lines, read(plan, lines, hook ? &text : nullptr));
  if (outcome.status.ok && (outcome.validUtf8 || !needsUtf8) && hook) {
    dispatch::mainQueue().async([hook, text = std::move(text)]() mutable { hook(std::move(text)); });
  }
  return outcome;
}

// A file with a shared-suite backup that is not UTF-8 reads as nothing, like
// one that cannot be opened, so that its backup applies: the reader runs
// again on no lines, which empties what it filled.
template <typename Reader>
bool readAsUtf8OrEmpty(MealPlan& plan, const ReadOutcome& outcome, Reader&& read) {
  if (outcome.readAsUtf8()) return true;
  if (outcome.status.ok) {
    TextLines none("");
    read(plan, none);
  }
  return false;
}

}  // namespace

const std::array<PlanFileReader, 26>& planFileReaders() {
  static const std::array<PlanFileReader, 26> readers = {{
      {kWeekPlannerFile, readWeekPlanner},
      {kSnacksFile, readSnacks},
      {kSnackDetailsFile, readSnackDetails},
      {kReserveFile, readReserve},
      {kSuggestionsFile, readSuggestions},
      {kImportedRecipesFile, readImportedRecipes},
      {kCategoriesFile, readCategories},
      {kCatMappingFile, readCatMapping},
      {kRecipesFile, readRecipes},
      {kRecipeInstructionsFile, readRecipeInstructions},
      {kRecipeRatingsFile, readRecipeRatings},
      {kIngredientsFile, readIngredients},
      {kMealRulesFile, readMealRules},
      {kOldShoppingListFile, readOldShoppingList},
      {kShoppingListFile, readShoppingListOnly},
      {kFridgeItemsFile, readFridgeItemsOnly},
      {kShoppingSuggestionsFile, readShoppingSuggestions},
      {kStoresFile, readStores},
      {kShoppingSectionsFile, readShoppingSections},
      {kFridgeSectionsFile, readFridgeSections},
      {kShoppingSectionMappingFile, readShoppingSectionMapping},
      {kFridgeSectionMappingFile, readFridgeSectionMapping},
      {kShoppingImageMappingFile, readShoppingImageMapping},
      {kShoppingImageSyncMappingFile, readShoppingImageSyncMapping},
      {kShoppingPricingFile, readShoppingPricing},
      {kDailyNotesFile, readDailyNotes},
  }};
  return readers;
}

void runLoadSteps(MealPlan& l, const std::filesystem::path& documents) {
  const StoreHooks& hooks = storeHooks();
  auto read = [&](const char* file, auto reader) { return readPlanFile(l, documents, file, reader); };

  if (!readAsUtf8OrEmpty(l, read(kWeekPlannerFile, readWeekPlanner), readWeekPlanner)) {   // 1
    l.restoreMealPlanBackup();
  }
  if (!readAsUtf8OrEmpty(l, read(kSnacksFile, readSnacks), readSnacks)) l.restoreSnackBackups();  // 2
  // A missing "snackdetails.csv" leaves the details restored by step 2.
  read(kSnackDetailsFile, readSnackDetails);                                         // 3
  read(kReserveFile, readReserve);                                                   // 4
  read(kSuggestionsFile, readSuggestions);  // classifies the suggestions           // 5
  read(kImportedRecipesFile, readImportedRecipes);                                   // 6
  read(kCategoriesFile, readCategories);                                             // 7
  read(kCatMappingFile, readCatMapping);                                             // 8
  read(kRecipesFile, readRecipes);                                                   // 9
  read(kRecipeInstructionsFile, readRecipeInstructions);                             // 10
  read(kRecipeRatingsFile, readRecipeRatings);                                       // 11
  read(kIngredientsFile, readIngredients);                                           // 12
  read(kMealRulesFile, readMealRules);                                               // 13
  read(kOldShoppingListFile, readOldShoppingList);                                   // 14
  const ReadOutcome shopping = readWatchedFile(l, documents, kShoppingListFile,             // 15
                                               readShoppingList, hooks.initialShoppingLoad, true);
  if (!readAsUtf8OrEmpty(l, shopping, readShoppingListOnly)) l.restoreShoppingListBackup();
  readWatchedFile(l, documents, kFridgeItemsFile, readFridgeItems,                   // 16
                  hooks.initialFridgeLoad, false);
  read(kShoppingSuggestionsFile, readShoppingSuggestions);                           // 17
  read(kStoresFile, readStores);                                                     // 18
  read(kShoppingSectionsFile, readShoppingSections);                                 // 19
  l.defaultShoppingSections();
  read(kFridgeSectionsFile, readFridgeSections);                                     // 20
  l.defaultFridgeSections();
  read(kShoppingSectionMappingFile, readShoppingSectionMapping);                     // 21
  read(kFridgeSectionMappingFile, readFridgeSectionMapping);                         // 22
  read(kShoppingImageMappingFile, readShoppingImageMapping);                         // 23
  read(kShoppingImageSyncMappingFile, readShoppingImageSyncMapping);                 // 24
  read(kShoppingPricingFile, readShoppingPricing);                                   // 25
  read(kDailyNotesFile, readDailyNotes);                                             // 26
}

void MealPlan::loadAll(std::function<void(LoadOutcome)> completion) {
  loadAll(std::move(completion), documentsDirectory());
}

void MealPlan::loadAll(std::function<void(LoadOutcome)> completion,
                       std::filesystem::path documents) {
  notifyWillChange();
  isDownloading = true;
  // Keeps a shared store alive until the hand-over; `target` also covers a
  // store that is not held by a shared_ptr.
  MealPlanPtr keepAlive = weak_from_this().lock();
  MealPlan* target = this;
  dispatch::globalQueue().async([keepAlive, target, completion = std::move(completion),
                                 documents = std::move(documents)]() mutable {
    MealPlanPtr loaded = MealPlan::create();
    runLoadSteps(*loaded, documents);
    dispatch::mainQueue().async([keepAlive, target, loaded,
                                 completion = std::move(completion)]() {
      MealPlan& s = *target;
      s.notifyWillChange();                                                  // (1)
      s.mealPlanStack.items.insert(s.mealPlanStack.items.begin(), loaded);
      if (completion) completion(LoadOutcome{loaded, {}});                   // (2)
      s.notifyWillChange();                                                  // (3)
      s.isDownloading = false;
      auto stored = foundation::UserDefaults::standard().object(kDatabaseTimestampKey);
      if (stored) {                                                          // (4)
        if (auto seconds = stored->integerValue()) s.internalTimestamp = *seconds;
      }
      if (const auto& watch = storeHooks().watchCloudBackup) watch(s);       // (5)
    });
  });
}

}  // namespace mensaro::store
