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

// What running an intent came to: a failure, or success that either changed
// something or was ignored by the intent's own rule (a guard against rapid
// repeated taps). A plain Status converts to a result that was not ignored.
struct PerformResult {
  PerformResult(foundation::Status status = {}) : status(std::move(status)) {}  // NOLINT
  static PerformResult ignoredResult() {
    PerformResult result;
    result.ignored = true;
    return result;
  }
  explicit operator bool() const { return status.ok; }

  foundation::Status status;
  bool ignored = false;
};

// Runs one intent.
using PerformFunction = std::function<PerformResult(const IntentValue& intent)>;

class IntentRegistry {
 public:
  static IntentRegistry& shared();

  // Registers (or replaces) the perform function of `type`.
  void registerIntent(const std::string& type, PerformFunction perform);
  bool contains(const std::string& type) const;
  std::vector<std::string> types() const;  // sorted

  // Runs the function registered for intent.type; an unknown type fails with
  // "unknown intent type: <type>" and runs nothing.
  PerformResult perform(const IntentValue& intent) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PerformFunction> performers_;
};

}  // namespace mensaro::appintents
