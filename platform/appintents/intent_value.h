#pragma once
// The value a widget button carries: the type name of an app intent and its
// Boolean parameters ("MediumSwitchDayIntent" with next = true). It travels
// inside view trees from an extension to the host and back when a button is
// tapped, so it is plain data with a JSON form:
//   {"type":"MediumSwitchDayIntent","parameters":{"next":true}}
// A value type; any thread.

#include "platform/foundation/status.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mensaro::appintents {

struct IntentValue {
  std::string type;
  // A parameter without a value (an intent built without arguments) is absent.
  std::map<std::string, bool> parameters;

  std::optional<bool> parameter(const std::string& name) const;
  bool operator==(const IntentValue&) const = default;
};

// {"type":…,"parameters":{…}}, compact, keys sorted.
std::string intentToJson(const IntentValue& intent);

// Reads the form above. Malformed JSON, a missing or empty "type", or a
// parameter that is not a Boolean gives a failure naming the problem and leaves
// `out` unchanged.
foundation::Status intentFromJson(std::string_view json, IntentValue& out);

}  // namespace mensaro::appintents
