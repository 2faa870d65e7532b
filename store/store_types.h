#pragma once
// Value types of the plan store. Maps are ordered (std::map), so a store
// serialises the same way every time and a load followed by a save leaves the
// files byte for byte unchanged.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mensaro::store {

using TextList = std::vector<std::string>;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
using TextMap = std::map<std::string, std::string>;
// Week key (days from 1970-01-01 to the Monday inside the user's week) -> texts.
using WeekTexts = std::map<long long, TextList>;
// Snack key "day.slot.order" -> text.
using SnackWeek = std::map<std::string, std::string>;
using SnackPlan = std::map<long long, SnackWeek>;

struct ShoppingPricing {
  std::string product;
  std::string unit;
  double price = 0.0;  // price of one unit
  bool operator==(const ShoppingPricing&) const = default;
};

// First-in-first-out queue; its only field is its elements.
template <typename T>
struct FifoQueue {
  std::deque<T> elements;
  void enqueue(T value) { elements.push_back(std::move(value)); }
  bool empty() const { return elements.empty(); }
  T dequeue() {
    T value = std::move(elements.front());
    elements.pop_front();
    return value;
  }
};

// The 26 plan files, in the order a full load reads them.
inline constexpr const char* kWeekPlannerFile = "weekplanner.csv";
inline constexpr const char* kSnacksFile = "snacks.csv";
inline constexpr const char* kSnackDetailsFile = "snackdetails.csv";
inline constexpr const char* kReserveFile = "reserve.csv";
inline constexpr const char* kSuggestionsFile = "suggesties.csv";
inline constexpr const char* kImportedRecipesFile = "imported_recipes.csv";
inline constexpr const char* kCategoriesFile = "categories.csv";
inline constexpr const char* kCatMappingFile = "catMapping.csv";
inline constexpr const char* kRecipesFile = "recipes.csv";
inline constexpr const char* kRecipeInstructionsFile = "recipe_instructions.csv";
inline constexpr const char* kRecipeRatingsFile = "recipe_ratings.csv";
inline constexpr const char* kIngredientsFile = "ingredients.csv";
inline constexpr const char* kMealRulesFile = "mealRules.csv";
inline constexpr const char* kOldShoppingListFile = "oldShoppingList.csv";
inline constexpr const char* kShoppingListFile = "shoppingList.csv";
inline constexpr const char* kFridgeItemsFile = "fridgeItems.csv";
inline constexpr const char* kShoppingSuggestionsFile = "shopping_suggestions.csv";
inline constexpr const char* kStoresFile = "stores.csv";
inline constexpr const char* kShoppingSectionsFile = "shoppingSections.csv";
inline constexpr const char* kFridgeSectionsFile = "fridgeSections.csv";
inline constexpr const char* kShoppingSectionMappingFile = "shopping_section_mapping.csv";
inline constexpr const char* kFridgeSectionMappingFile = "fridge_section_mapping.csv";
inline constexpr const char* kShoppingImageMappingFile = "shopping_image_mapping.csv";
inline constexpr const char* kShoppingImageSyncMappingFile = "shopping_image_sync_mapping.csv";
inline constexpr const char* kShoppingPricingFile = "shopping_pricing.csv";
inline constexpr const char* kDailyNotesFile = "dailyNotes.csv";

// The 23 files a downloaded backup writes, in the order it writes them
// (MealPlan::writeFilesFromTexts). The image mappings and the imported recipes
// are not backed up.
inline constexpr const char* kRestoreFileOrder[23] = {
    kWeekPlannerFile,         kSnacksFile,          kSnackDetailsFile,
    kReserveFile,             kSuggestionsFile,     kCategoriesFile,
    kCatMappingFile,          kRecipesFile,         kRecipeInstructionsFile,
    kRecipeRatingsFile,       kIngredientsFile,     kMealRulesFile,
    kDailyNotesFile,          kOldShoppingListFile, kFridgeItemsFile,
    kShoppingListFile,        kStoresFile,          kShoppingSectionsFile,
    kFridgeSectionsFile,      kShoppingSuggestionsFile, kShoppingSectionMappingFile,
    kFridgeSectionMappingFile, kShoppingPricingFile,
};
inline constexpr size_t kRestoreFridgeIndex = 14;
inline constexpr size_t kRestoreShoppingListIndex = 15;

// Keys of the app group's shared suite.
inline constexpr const char* kMealPlanBackupKey = "MealPlanBackup";
inline constexpr const char* kShoppingListBackupKey = "ShoppingListBackup";
inline constexpr const char* kSnackPlanBackupKey = "SnackPlanBackup";
inline constexpr const char* kSnackPlanDetailBackupKey = "SnackPlanDetailBackup";
inline constexpr const char* kFirstDayOfWeekSettingKey = "FirstDayOfWeekSetting";
inline constexpr const char* kUidKey = "uid";
inline constexpr const char* kConnectionsKey = "connections";
// Keys of a process's standard defaults.
inline constexpr const char* kDatabaseTimestampKey = "databaseTimestamp";

}  // namespace mensaro::store
