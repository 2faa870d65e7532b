/*
 * Translates widget families to short names and back by scanning one table, so a name that
 * familyName() gives for a listed family is read back by familyFromName() as that same family.
 */
#include "platform/widgetkit/widget_family.h"

#include <array>
#include <utility>

namespace mensaro::widgetkit {
namespace {

constexpr std::array<std::pair<WidgetFamily, std::string_view>, 7> kNames = {{
    {WidgetFamily::systemSmall, "small"},
    {WidgetFamily::systemMedium, "medium"},
    {WidgetFamily::systemLarge, "large"},
    {WidgetFamily::systemExtraLarge, "extraLarge"},
    {WidgetFamily::accessoryCircular, "accessoryCircular"},
    {WidgetFamily::accessoryRectangular, "accessoryRectangular"},
    {WidgetFamily::accessoryInline, "accessoryInline"},
}};

}  // namespace

std::string_view familyName(WidgetFamily family) {
  for (const auto& [f, name] : kNames) {
    if (f == family) return name;
  }
  // Reached by a value without a pair in the table; familyFromName("unknown") gives nullopt.
  return "unknown";
}

std::optional<WidgetFamily> familyFromName(std::string_view name) {
  for (const auto& [f, n] : kNames) {
    if (n == name) return f;
  }
  return std::nullopt;
}

}  // namespace mensaro::widgetkit
