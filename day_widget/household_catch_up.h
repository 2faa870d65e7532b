#pragma once
// The attach point of the household catch-up at preparation step 3 of the day
// widget's provider. The sync layer installs the catch-up once at process
// start (before the first request); until then none is installed and the
// entry is built from the loaded store alone.
//
// A catch-up is given the loaded store and the entry builder. It returns
// false when it does not apply (no signed-in user or household), and then
// never calls the builder; when it returns true it calls the builder exactly
// once, on any thread, with the store to show and a failure flag.

#include "store/meal_plan.h"

#include <functional>

namespace mensaro::day_widget {

using BuildEntry = std::function<void(store::MealPlanPtr source, bool failed)>;
using HouseholdCatchUp = std::function<bool(store::MealPlanPtr loaded, BuildEntry buildEntry)>;

// Installs (or, with an empty function, removes) the catch-up.
void setHouseholdCatchUp(HouseholdCatchUp catchUp);

// Runs the installed catch-up; false when none is installed or it does not apply.
bool catchUpHousehold(store::MealPlanPtr loaded, BuildEntry buildEntry);

}  // namespace mensaro::day_widget
