#pragma once
// The JSON form of IntentValue as nlohmann::json values, for .cpp files that
// build larger JSON documents around intents (view trees, host replies).
// Include it only from .cpp files: public headers stay free of nlohmann.

#include "platform/appintents/intent_value.h"

#include <nlohmann/json.hpp>

namespace mensaro::appintents {

nlohmann::json intentToJsonValue(const IntentValue& intent);
// `where` prefixes the failure message ("view.children[2].intent").
foundation::Status intentFromJsonValue(const nlohmann::json& json, IntentValue& out,
                                       std::string_view where = "intent");

}  // namespace mensaro::appintents
