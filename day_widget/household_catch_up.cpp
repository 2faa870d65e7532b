/*
 * Holds one process-wide catch-up function behind a mutex and runs the one installed when the call
 * arrives.
 */
#include "day_widget/household_catch_up.h"

#include <mutex>

namespace mensaro::day_widget {
namespace {

struct Slot {
  std::mutex mutex;
  HouseholdCatchUp catchUp;
};

Slot& slot() {
  static Slot* instance = new Slot();  // lives as long as the process
  return *instance;
}

}  // namespace

void setHouseholdCatchUp(HouseholdCatchUp catchUp) {
  std::lock_guard lock(slot().mutex);
  slot().catchUp = std::move(catchUp);
}

bool catchUpHousehold(store::MealPlanPtr loaded, BuildEntry buildEntry) {
  HouseholdCatchUp catchUp;
  {
    // Copying under the lock lets the catch-up run outside it, so a slow one does not hold up
    // setHouseholdCatchUp.
    std::lock_guard lock(slot().mutex);
    catchUp = slot().catchUp;
  }
  return catchUp && catchUp(std::move(loaded), std::move(buildEntry));
}

}  // namespace mensaro::day_widget
