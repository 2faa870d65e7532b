#pragma once
// The store as JSON, the shape `mealplan dump` and `mealplan catch-up` print:
// one object whose keys are the field names (sorted); maps keyed by week keys
// use the decimal key; shoppingPricing is a list of {"product","unit","price"};
// recipeRatings values and firstDateOfWeek are numbers. It holds every
// collection of the plan files, the three in-memory suggestion lists and
// firstDateOfWeek. Reads the store only; call where the store may be read.

#include <nlohmann/json.hpp>

#include <string>

namespace mensaro::store {

class MealPlan;

nlohmann::json storeJson(const MealPlan& plan);
// Indented text; bytes that are not UTF-8 become U+FFFD rather than failing.
std::string storeJsonText(const MealPlan& plan);

}  // namespace mensaro::store
