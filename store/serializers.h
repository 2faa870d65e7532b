#pragma once
// Serializers: each turns one collection of the store into the text of its plan
// file. Every record is preceded by the line separator, so a non-empty text
// starts with a line feed and does not end with one; an empty collection gives
// the empty text. The same texts are the file bodies of the change messages and
// of the cloud backup.
//
// Fields are escaped with the field codec, except the fields that peers read
// undecoded: the store names, the section lists and the price table.
//
// The serializers of "suggesties.csv", "catMapping.csv", "recipes.csv",
// "recipe_instructions.csv" and "recipe_ratings.csv" take ImportedRecipes: the
// names of imported recipes to leave out (change messages and cloud backups use
// it; file saving does not).
//
// Pure functions of their arguments; safe from any thread as long as the
// collections are not changed meanwhile (the save pipeline works on snapshots).

#include "store/store_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace mensaro::store {

class MealPlan;

// The exclude-imported option. Suggestions are compared lower-cased on both
// sides; the keys of the recipe maps are compared as stored.
class ImportedRecipes {
 public:
  explicit ImportedRecipes(const TextList& importedRecipes);
  bool containsSuggestion(std::string_view suggestion) const;
  bool containsKey(const std::string& key) const;

 private:
  std::unordered_set<std::string> exact_;
  std::unordered_set<std::string> lowered_;
};

std::string serializeWeekPlan(const WeekTexts& mealPlan, const WeekTexts& detailPlan);
std::string serializeDailyNotes(const WeekTexts& dailyNotes);
std::string serializeSnackPlan(const SnackPlan& snacks);  // snacks.csv, snackdetails.csv
std::string serializeReserve(const TextList& extras, const TextList& extraDetails);
std::string serializeSuggestions(const TextList& suggestions,
                                 const ImportedRecipes* exclude = nullptr);
// imported_recipes.csv, categories.csv: every non-empty item.
std::string serializeNonEmptyTexts(const TextList& texts);
// catMapping.csv, recipe_instructions.csv.
std::string serializeTextMap(const TextMap& map, const ImportedRecipes* exclude = nullptr);
std::string serializeRecipes(const std::map<std::string, TextList>& recipeMapping,
                             const ImportedRecipes* exclude = nullptr);
std::string serializeRatings(const std::map<std::string, long long>& recipeRatings,
                             const ImportedRecipes* exclude = nullptr);
std::string serializeIngredients(const std::map<std::string, TextList>& ingredientsList);
std::string serializeMealRules(const Rows& mealRules);
// oldShoppingList.csv, shoppingList.csv: rows with fields, at most 7 of them.
std::string serializeShoppingRows(const Rows& rows);
std::string serializeFridgeRows(const Rows& rows);
// stores.csv, shoppingSections.csv, fridgeSections.csv: every item as it is.
std::string serializePlainTexts(const TextList& texts);
// shopping_suggestions.csv: every item, escaped.
std::string serializeShoppingSuggestions(const TextList& texts);
// The four mapping files: key ";" value, escaped.
std::string serializeMapping(const TextMap& map);
std::string serializePricing(const std::vector<ShoppingPricing>& pricing);

// The text of one plan file of `plan`, by file name (one of the 26 names of
// store_types.h); none for another name. With `excludeImported` the five
// serializers above leave out the imported recipes.
std::optional<std::string> serializeFile(const MealPlan& plan, std::string_view fileName,
                                         bool excludeImported = false);

}  // namespace mensaro::store
