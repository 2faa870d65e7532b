#pragma once
// Reading one day of the plan into the day widget's texts: the three meals
// with their extra main dishes, and the snacks of the four slots in order.
//
// Pure functions over store values; any thread. Malformed stored data never
// fails them: a week list shorter than 21 texts gives the meals it has, a
// detail text whose leading tag lacks its "}" adds no dishes, and a snack key
// whose order is not a whole number is left out.

#include "store/store_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace mensaro::day_widget {

// The main dishes of a detail text: its leading tags "#PREPTIME{" …
// "#PORTIONS{" are skipped in their fixed order, then the value of "#MAIN{"
// split at every "#" (empty pieces kept). Nothing when the text does not
// begin with the tags or "#MAIN{" is empty.
std::vector<std::string> mainDishes(std::string_view detail);

// `meal` followed by " - <dish>" for every main dish of `detail`.
std::string withMainDishes(std::string meal, std::string_view detail);

// The snacks of one day (offset 0–6) and slot (-1 … 2) of a week's snack map,
// by the numeric order of their keys "day.slot.order" (day = offset + 1).
std::vector<std::string> snackList(const store::SnackWeek& in, int day, int slot);

// The texts of one day as the widget shows them.
struct DayTexts {
  std::string breakfast, lunch, dinner;
  std::vector<std::string> snacks[4];  // slots -1, 0, 1, 2
};
DayTexts readDay(const store::WeekTexts& mealPlan, const store::WeekTexts& detailPlan,
                 const store::SnackPlan& snackPlan, long long week, int doa);

}  // namespace mensaro::day_widget
