#pragma once
// Runs a tapped intent by its type name. An extension registers one perform
// function per intent type it offers ("MediumSwitchDayIntent", …) at start-up;
// when the host reports a tap it hands the button's IntentValue to perform().
// The registry knows nothing about what an intent does.
//
// shared() is the process-wide registry, created on first use. Registration
// and perform() are meant for the extension's main thread; the registry holds
// a lock only so that a stray call from another thread cannot corrupt it.

#include "platform/appintents/intent_value.h"
#include "platform/foundation/status.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mensaro::appintents {

// Runs one intent; returns its failure, if any, as a status.
using PerformFunction = std::function<foundation::Status(const IntentValue& intent)>;

class IntentRegistry {
 public:
  static IntentRegistry& shared();

  // Registers (or replaces) the perform function of `type`.
  void registerIntent(const std::string& type, PerformFunction perform);
  bool contains(const std::string& type) const;
  std::vector<std::string> types() const;  // sorted

  // Runs the function registered for intent.type; an unknown type fails with
  // "unknown intent type: <type>" and runs nothing.
  foundation::Status perform(const IntentValue& intent) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PerformFunction> performers_;
};

}  // namespace mensaro::appintents
