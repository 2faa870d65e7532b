#pragma once
// The readers of the 26 plan files, each turning one file (in the record
// layout of field_codec.h) back into its collection(s) of a MealPlan, and the
// record rules the shared-suite restorers reuse.
//
// Every reader: when its source could not be opened it fails at once and
// leaves its collection(s) as they are (loadAll runs the readers on a fresh
// store, where that means empty, and the snack details a backup restored just
// before stay); otherwise it empties its collection(s), reads every line, drops
// malformed lines by its rules and returns the source's status (a read error
// part way keeps what was read so far). Readers never throw.
//
// Readers run on the load's background task, on the store being loaded only.

#include "platform/foundation/status.h"
#include "store/line_source.h"
#include "store/store_types.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mensaro::store {

class MealPlan;

using foundation::Status;

// ---- Week-keyed files (readers_week.cpp): one pass, or a second pass that
// rejoins records split by raw line breaks inside a field. ----
Status readWeekPlanner(MealPlan& plan, LineSource& lines);
Status readSnacks(MealPlan& plan, LineSource& lines);
Status readSnackDetails(MealPlan& plan, LineSource& lines);
Status readDailyNotes(MealPlan& plan, LineSource& lines);

// Record rules of the week-keyed files. `record` holds ";" and its field 0 is
// a valid integer key; returns false (storing nothing) otherwise.
bool storeWeekPlannerRecord(MealPlan& plan, std::string_view record);
bool storeSnackRecord(SnackPlan& snacks, std::string_view record);

// ---- Single-text lists (readers_lists.cpp) ----
Status readReserve(MealPlan& plan, LineSource& lines);
Status readSuggestions(MealPlan& plan, LineSource& lines);  // ends with classifySuggestions()
Status readImportedRecipes(MealPlan& plan, LineSource& lines);
Status readCategories(MealPlan& plan, LineSource& lines);
Status readStores(MealPlan& plan, LineSource& lines);
Status readShoppingSections(MealPlan& plan, LineSource& lines);
Status readFridgeSections(MealPlan& plan, LineSource& lines);
Status readShoppingSuggestions(MealPlan& plan, LineSource& lines);

// ---- Recipes and rules (readers_recipes.cpp) ----
Status readCatMapping(MealPlan& plan, LineSource& lines);
Status readRecipes(MealPlan& plan, LineSource& lines);
Status readRecipeInstructions(MealPlan& plan, LineSource& lines);
Status readRecipeRatings(MealPlan& plan, LineSource& lines);
Status readIngredients(MealPlan& plan, LineSource& lines);
Status readMealRules(MealPlan& plan, LineSource& lines);

// ---- Shopping files (readers_shopping.cpp) ----
// With `watchText`, every line exactly as read, each followed by a line feed,
// is appended to it (the text the watch link gets after a load).
Status readShoppingList(MealPlan& plan, LineSource& lines, std::string* watchText = nullptr);
Status readOldShoppingList(MealPlan& plan, LineSource& lines);
Status readFridgeItems(MealPlan& plan, LineSource& lines, std::string* watchText = nullptr);
Status readShoppingSectionMapping(MealPlan& plan, LineSource& lines);
Status readFridgeSectionMapping(MealPlan& plan, LineSource& lines);
Status readShoppingImageMapping(MealPlan& plan, LineSource& lines);
Status readShoppingImageSyncMapping(MealPlan& plan, LineSource& lines);
Status readShoppingPricing(MealPlan& plan, LineSource& lines);

// A shopping-list line as a row: trimmed with trimEdges(), split, decoded; a
// row of one field gets an empty second field and one of three an empty
// fourth. Not priced.
Row shoppingRowFromLine(std::string_view line);

// ---- Backup texts of the shared suite (backups_restore.cpp): split at line
// feeds only; no repair pass. They add to the collections they are given. ----
void restoreWeekPlanText(MealPlan& plan, std::string_view text);
void restoreSnackText(SnackPlan& snacks, std::string_view text);
void restoreShoppingListText(MealPlan& plan, std::string_view text);  // rows priced

// The 26 readers in load order, by file name (tests, fuzzing, tools).
struct PlanFileReader {
  const char* file;
  Status (*read)(MealPlan& plan, LineSource& lines);
};
const std::array<PlanFileReader, 26>& planFileReaders();

// The 26 steps of a load, in order, with their fallbacks (shared-suite
// restores after steps 1, 2 and 15, default sections after 19 and 20), on
// `loaded`, a fresh store, on the calling thread. The texts of steps 15 and 16
// go to the watch hooks of storeHooks() on the main queue when those are set.
void runLoadSteps(MealPlan& loaded, const std::filesystem::path& documents);

}  // namespace mensaro::store
