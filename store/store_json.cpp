/*
 * Copies the plan's collections into a JSON tree, which is then printed as text; the plan is only
 * read, and the tree shares nothing with it afterwards.
 */
#include "store/store_json.h"

#include "store/meal_plan.h"

namespace mensaro::store {
namespace {

// Without this, the library would write a map with integer keys as an array of [key, value] pairs.
// Snack weeks, themselves maps with text keys, become nested objects.
template <typename Value>
nlohmann::json byWeekKey(const std::map<long long, Value>& map) {
  // Starting from an object makes an empty map print as {} instead of null.
  nlohmann::json out = nlohmann::json::object();
  // Keys now sort as text, not as numbers: week 10000 comes before week 9993.
  for (const auto& [key, value] : map) out[std::to_string(key)] = value;
  return out;
}

}  // namespace

nlohmann::json storeJson(const MealPlan& p) {
  // With no prices this stays [] instead of null.
  nlohmann::json pricing = nlohmann::json::array();
  for (const ShoppingPricing& record : p.shoppingPricing) {
    pricing.push_back({{"product", record.product}, {"unit", record.unit}, {"price", record.price}});
  }
  // The braces yield an object only while each entry is a pair starting with a string; one other
  // entry would turn the whole into an array.
  return nlohmann::json{
      {"breakfastSuggestions", p.breakfastSuggestions},
      {"categories", p.categories},
      {"categoriesMapping", p.categoriesMapping},
      {"dailyNotes", byWeekKey(p.dailyNotes)},
      {"detailPlan", byWeekKey(p.detailPlan)},
      {"extraDetails", p.extraDetails},
      {"extras", p.extras},
      {"firstDateOfWeek", p.firstDateOfWeek},
      {"fridgeList", p.fridgeList},
      {"fridgeSectionMapping", p.fridgeSectionMapping},
      {"fridgeSections", p.fridgeSections},
      {"imageMapping", p.imageMapping},
      {"imageSyncMapping", p.imageSyncMapping},
      {"importedRecipes", p.importedRecipes},
      {"ingredientsList", p.ingredientsList},
      {"lunchDinnerSuggestions", p.lunchDinnerSuggestions},
      {"mealPlan", byWeekKey(p.mealPlan)},
      {"mealRules", p.mealRules},
      {"oldShoppingList", p.oldShoppingList},
      {"recipeInstructions", p.recipeInstructions},
      {"recipeMapping", p.recipeMapping},
      {"recipeRatings", p.recipeRatings},
      {"sectionMapping", p.sectionMapping},
      {"shoppingList", p.shoppingList},
      {"shoppingPricing", pricing},
      {"shoppingSections", p.shoppingSections},
      {"shoppingSuggestions", p.shoppingSuggestions},
      {"snackPlan", byWeekKey(p.snackPlan)},
      {"snackPlanDetail", byWeekKey(p.snackPlanDetail)},
      {"snackSuggestions", p.snackSuggestions},
      {"stores", p.stores},
      {"suggestions", p.suggestions},
  };
}

std::string storeJsonText(const MealPlan& plan) {
  // The false keeps non-ASCII text unescaped; the default error handler would throw on invalid
  // UTF-8.
  return storeJson(plan).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mensaro::store
