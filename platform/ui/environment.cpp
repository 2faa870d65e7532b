/*
 * Maps widget families and colour schemes to their names and back, and families to sizes in
 * points. Name lookups are exact and case-sensitive and return none for unknown names;
 * environmentNamed turns that into defaults, so a request always gets a usable environment.
 */
#include "platform/ui/environment.h"

#include <array>
#include <utility>

namespace mensaro::ui {
namespace {

// Read in both directions by familyName and familyFromName, so one entry keeps the two in step.
constexpr std::array<std::pair<WidgetFamily, std::string_view>, 4> kFamilies{{
    {WidgetFamily::small, "small"},
    {WidgetFamily::medium, "medium"},
    {WidgetFamily::large, "large"},
    {WidgetFamily::extraLarge, "extraLarge"},
}};

}  // namespace

Size widgetSize(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small: return {158, 158};
    case WidgetFamily::medium: return {338, 158};
    case WidgetFamily::large: return {338, 354};
    case WidgetFamily::extraLarge: return {715, 354};
  }
  // Reached only by a value outside the enumerators; it gets the medium size, matching the name
  // familyName returns.
  return {338, 158};
}

std::string_view familyName(WidgetFamily family) {
  for (const auto& [value, name] : kFamilies) {
    if (value == family) return name;
  }
  return "medium";
}

std::optional<WidgetFamily> familyFromName(std::string_view name) {
  for (const auto& [value, known] : kFamilies) {
    if (known == name) return value;
  }
  return std::nullopt;
}

std::string_view schemeName(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? "dark" : "light";
}

std::optional<ColorScheme> schemeFromName(std::string_view name) {
  if (name == "light") return ColorScheme::light;
  if (name == "dark") return ColorScheme::dark;
  return std::nullopt;
}

Environment environmentNamed(std::string_view family, std::string_view scheme) {
  Environment environment;
  // The fallback is large, although a default Environment holds medium.
  environment.widgetFamily = familyFromName(family).value_or(WidgetFamily::large);
  environment.colorScheme = schemeFromName(scheme).value_or(ColorScheme::light);
  return environment;
}

}  // namespace mensaro::ui
