#pragma once
// Environment values a widget view reads: its family (the widget's size class)
// and the system colour scheme, plus the size in points of each family on the
// reference phone. Values; any thread.

#include "platform/ui/geometry.h"

#include <optional>
#include <string_view>

namespace mensaro::ui {

enum class WidgetFamily { small, medium, large, extraLarge };
enum class ColorScheme { light, dark };

struct Environment {
  WidgetFamily widgetFamily = WidgetFamily::medium;
  ColorScheme colorScheme = ColorScheme::light;
  bool operator==(const Environment&) const = default;
};

// small 158×158, medium 338×158, large 338×354, extraLarge 715×354.
Size widgetSize(WidgetFamily family);

// "small", "medium", "large", "extraLarge" / "light", "dark".
std::string_view familyName(WidgetFamily family);
std::optional<WidgetFamily> familyFromName(std::string_view name);
std::string_view schemeName(ColorScheme scheme);
std::optional<ColorScheme> schemeFromName(std::string_view name);
// The environment a widget request names; a family or scheme it does not know
// reads as large / light.
Environment environmentNamed(std::string_view family, std::string_view scheme);

}  // namespace mensaro::ui
