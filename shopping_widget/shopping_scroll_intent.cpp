/*
 * Carries an arrow press to the page position: the handler added by registerIntents() reads
 * "next", builds the intent and runs perform() on the shared ShoppingCounter.
 */
#include "shopping_widget/shopping_scroll_intent.h"

#include "platform/appintents/intent_registry.h"
#include "shopping_widget/shopping_counter.h"

#include <string>

namespace mensaro::shopping_widget {

void ShoppingScrollIntent::perform(const std::function<void()>& completion) const {
  if (next) {
    auto& counter = ShoppingCounter::shared();
    counter.count = counter.count.get() + (*next ? 10 : -10);
    // Without this the next beginTimeline() would set count back to 0 and undo the move.
    counter.didAction = true;
  }
  if (completion) completion();
}

void registerIntents() {
  appintents::IntentRegistry::shared().registerIntent(
      ShoppingScrollIntent::typeName,
      [](const appintents::IntentValue& value) -> appintents::PerformResult {
        const auto next = value.parameter("next");
        // Without a value perform() would quietly do nothing, so the handler reports a failure
        // instead.
        if (!next) {
          return foundation::Status::failure(std::string(ShoppingScrollIntent::typeName) +
                                             ": the parameter \"next\" has no value");
        }
        ShoppingScrollIntent(*next).perform();
        return foundation::Status::success();
      });
}

}  // namespace mensaro::shopping_widget
