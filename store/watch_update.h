#pragma once
// The watch update that ends a successful save runs on a background queue;
// a tool that exits right after a save waits for it, or the watch keeps the
// list from before the edit.
//
// Safe from any thread; waitForWatchUpdates() must not be called from the
// queue the updates run on.

#include "store/meal_plan.h"

namespace mensaro::store {

// Sends the snapshot's lists to the watch on a utility queue.
void scheduleWatchUpdate(MealPlanPtr snapshot);

// Returns once every watch update scheduled so far has finished.
void waitForWatchUpdates();

}  // namespace mensaro::store
