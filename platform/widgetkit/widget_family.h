#pragma once
// Widget families: the sizes a widget can be placed in. The host names a
// family in every request; a widget's configuration lists the families it
// supports. Plain values, usable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace mensaro::widgetkit {

enum class WidgetFamily {
  systemSmall,
  systemMedium,
  systemLarge,
  systemExtraLarge,
  accessoryCircular,
  accessoryRectangular,
  accessoryInline,
};

// The short name used on command lines and in requests: "small", "medium",
// "large", "extraLarge", "accessoryCircular", "accessoryRectangular",
// "accessoryInline".
std::string_view familyName(WidgetFamily family);
std::optional<WidgetFamily> familyFromName(std::string_view name);

}  // namespace mensaro::widgetkit
