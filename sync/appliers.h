#pragma once
// The appliers of change messages: each merges one payload into the store it is
// given. In the extensions that store is always a private snapshot that is
// never saved. Appliers never fail visibly: a payload, line or field they
// cannot use changes nothing, and the rest is applied as far as it is well
// formed. Work is linear in the payload's size.
//
// Threads: an applier touches only the store it is given and temporary stores
// of its own; call it from any one thread at a time per store. The store must
// have no observers (a snapshot, a fresh or temporary store).
//
// First day of the week: the appliers marked with `senderFirstDay` move the
// week-keyed texts of the payload from the sender's first day of the week to
// the store's `firstDateOfWeek`, keeping each entry on its calendar date. A
// value outside -1...6 is treated as absent (the store's own first day).

#include "store/meal_plan.h"

#include <string_view>

namespace mensaro::sync {

using store::MealPlan;

// Plan kinds.
// Whether applyFullState would replace the plan with this payload (it starts
// with "Extra+" and every section marker is found in order). Because "FULL"
// replaces everything it carries whatever the store held, a batch needs to
// apply only the last "FULL" for which this holds.
bool carriesFullState(std::string_view payload);
void applyFullState(std::string_view payload, MealPlan& store, long long senderFirstDay);
// Whether applyInitialState would merge this payload (every marker in order).
bool carriesInitialState(std::string_view payload);
void applyInitialState(std::string_view payload, MealPlan& store, long long senderFirstDay);
void applyWeekPlanChanges(std::string_view payload, MealPlan& store, long long senderFirstDay);
void applySnackPlanChanges(std::string_view payload, MealPlan& store, long long senderFirstDay);
void applyExtrasChanges(std::string_view payload, MealPlan& store);
void applyNotes(std::string_view payload, MealPlan& store, long long senderFirstDay);
void applyRules(std::string_view payload, MealPlan& store);

// Shopping and recipe kinds.
void applyShoppingChanges(std::string_view payload, MealPlan& store);
void applyRecipeChanges(std::string_view payload, MealPlan& store);

}  // namespace mensaro::sync
