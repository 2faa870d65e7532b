#pragma once
// What a read of the cloud tree hands its handler: the value found at one place
// (CloudSnapshot), or why the read failed (CloudError). Plain values, safe to
// copy to and keep on any thread.

#include "platform/cloud/cloud_value.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace mensaro::cloud {

struct CloudError {
  std::string message;  // one line, names the place and what failed
  bool refused = false; // the store refused it (no right, too large); trying
                        // again will not help, unlike an unreachable store
};

class CloudSnapshot {
 public:
  CloudSnapshot(std::string key, CloudValue value)
      : key_(std::move(key)), value_(std::move(value)) {}

  // Whether a value is stored at the place.
  bool exists() const { return !value_.isNull(); }
  // The value as a generic tree: a map, a text, a whole number, or null.
  const CloudValue& value() const { return value_; }
  // Moves the value out (the snapshot then holds null), sparing a copy of a
  // large text.
  CloudValue takeValue() {
    CloudValue taken(std::move(value_));
    value_ = CloudValue();
    return taken;
  }
  // The last key of the place's path ("" for the root).
  const std::string& key() const { return key_; }

 private:
  std::string key_;
  CloudValue value_;
};

// Called once per read, and once per value for an observation, with either an
// error or a snapshot. Callers assume no particular thread.
using CloudHandler =
    std::function<void(std::optional<CloudError> error, std::optional<CloudSnapshot> snapshot)>;

// Called once when a write has been applied (no error) or given up (error).
using CloudCompletion = std::function<void(std::optional<CloudError> error)>;

}  // namespace mensaro::cloud
