/*
 * Converts intents to JSON and back. The text functions wrap the value functions: writing builds
 * an object and dumps it, reading parses without exceptions and passes the result on to be
 * checked. The checks fill a local value that is moved to the caller's only at the end, so refused
 * input leaves the output untouched.
 */
#include "platform/appintents/intent_value.h"

#include "platform/appintents/intent_value_json.h"

namespace mensaro::appintents {

std::optional<bool> IntentValue::parameter(const std::string& name) const {
  auto it = parameters.find(name);
  if (it == parameters.end()) return std::nullopt;
  return it->second;
}

nlohmann::json intentToJsonValue(const IntentValue& intent) {
  // Starts as an object so that an intent without parameters is written with {} rather than null.
  nlohmann::json parameters = nlohmann::json::object();
  for (const auto& [name, value] : intent.parameters) parameters[name] = value;
  return nlohmann::json{{"type", intent.type}, {"parameters", std::move(parameters)}};
}

foundation::Status intentFromJsonValue(const nlohmann::json& json, IntentValue& out,
                                       std::string_view where) {
  const std::string at(where);
  if (!json.is_object()) return foundation::Status::failure(at + ": not an object");
  auto type = json.find("type");
  if (type == json.end() || !type->is_string() || type->get_ref<const std::string&>().empty()) {
    return foundation::Status::failure(at + ".type: missing or not a non-empty text");
  }
  IntentValue value;
  value.type = type->get<std::string>();
  // An absent "parameters" gives an empty map, but a present one must be an object, so null is
  // refused.
  if (auto parameters = json.find("parameters"); parameters != json.end()) {
    if (!parameters->is_object()) {
      return foundation::Status::failure(at + ".parameters: not an object");
    }
    for (const auto& [name, parameter] : parameters->items()) {
      // Numbers are not converted: next = 1 under the default prefix fails with
      // "intent.parameters.next: not a Boolean".
      if (!parameter.is_boolean()) {
        return foundation::Status::failure(at + ".parameters." + name + ": not a Boolean");
      }
      value.parameters.emplace(name, parameter.get<bool>());
    }
  }
  out = std::move(value);
  return foundation::Status::success();
}

std::string intentToJson(const IntentValue& intent) {
  // Bytes that are not UTF-8 are replaced; the default handler would throw.
  return intentToJsonValue(intent).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

foundation::Status intentFromJson(std::string_view json, IntentValue& out) {
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return foundation::Status::failure("intent: malformed JSON");
  return intentFromJsonValue(parsed, out);
}

}  // namespace mensaro::appintents
