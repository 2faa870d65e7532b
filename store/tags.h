#pragma once
// Recipe detail tags: the fixed-order leading tags ("#PREPTIME{15}",
// "#MAIN{Rice#Salad}", ...) in front of a meal's detail text. Pure functions;
// any thread. MealPlan::extraDishes() and MealPlan::classifySuggestions()
// (tags.cpp) build on them.
//
// A tag opening without a closing "}" after it is not a tag: recognition
// stops there, as it does at free text, and what was found before stays.

#include "store/store_types.h"

#include <string_view>

namespace mensaro::store {

// Steps 1 and 2 of MealPlan::extraDishes(): the further main dishes only, as
// the day widget joins them to a meal's name.
TextList mainDishes(std::string_view detail);

}  // namespace mensaro::store
