#pragma once
// View trees as nlohmann::json values, for .cpp files that put a view into a
// larger JSON document (an extension's reply) or take one out of it. Include
// only from .cpp files. Same form and checks as view_json.h.

#include "platform/ui/view_json.h"

#include <nlohmann/json.hpp>

namespace mensaro::ui {

nlohmann::json viewToJsonValue(const View& view);
foundation::Status viewFromJsonValue(const nlohmann::json& json, View& out,
                                     std::string_view where = "view");

}  // namespace mensaro::ui
