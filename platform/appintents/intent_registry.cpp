/*
 * Keeps a table from intent type name to perform function and dispatches tapped intents through
 * it. Each method that touches the table takes the mutex, but perform() runs a copy of the
 * function after releasing it, so that function can call back into the registry.
 */
#include "platform/appintents/intent_registry.h"

namespace mensaro::appintents {

IntentRegistry& IntentRegistry::shared() {
  static IntentRegistry registry;
  return registry;
}

void IntentRegistry::registerIntent(const std::string& type, PerformFunction perform) {
  std::lock_guard lock(mutex_);
  performers_[type] = std::move(perform);
}

bool IntentRegistry::contains(const std::string& type) const {
  std::lock_guard lock(mutex_);
  return performers_.count(type) != 0;
}

std::vector<std::string> IntentRegistry::types() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(performers_.size());
  for (const auto& entry : performers_) names.push_back(entry.first);
  return names;
}

PerformResult IntentRegistry::perform(const IntentValue& intent) const {
  PerformFunction perform;
  {
    std::lock_guard lock(mutex_);
    auto it = performers_.find(intent.type);
    // An entry holding an empty function counts as unknown too; calling it would throw
    // std::bad_function_call.
    if (it == performers_.end() || !it->second) {
      return foundation::Status::failure("unknown intent type: " + intent.type);
    }
    perform = it->second;  // run outside the lock: a perform may register or perform
  }
  return perform(intent);
}

}  // namespace mensaro::appintents
