#pragma once
// Where the host finds an extension executable ("DayWidgetExtension",
// "CartWidgetExtension"): in $MENSARO_EXTENSION_DIR when set, else beside the
// host's own executable (an installation), else where the build put it.

#include <filesystem>
#include <optional>
#include <string>

namespace mensaro::widget_host {

std::optional<std::filesystem::path> locateExtension(const std::string& name, std::string& error);

}  // namespace mensaro::widget_host
