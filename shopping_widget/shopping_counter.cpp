#include "shopping_widget/shopping_counter.h"

namespace mensaro::shopping_widget {

ShoppingCounter& ShoppingCounter::shared() {
  static ShoppingCounter* counter = new ShoppingCounter();  // lives as long as the process
  return *counter;
}

void ShoppingCounter::beginTimeline() {
  if (!didAction) count = 0;
  didAction = false;
}

}  // namespace mensaro::shopping_widget
