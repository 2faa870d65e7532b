/*
 * Looks up a colour asset's hex text for the scheme and parses it, optionally setting it as a
 * view's container background.
 */
#include "platform/ui/bundle_assets.h"

#include <utility>

namespace mensaro::ui {

std::optional<Color> namedColor(const foundation::Bundle& bundle, const std::string& name,
                                ColorScheme scheme) {
  std::optional<std::string> hex = bundle.colorHex(name, std::string(schemeName(scheme)));
  // Only a missing asset gives none; colorFromHex can't fail, so unreadable text still yields a
  // colour.
  if (!hex) return std::nullopt;
  return colorFromHex(*hex);
}

View containerBackgroundNamed(View content, const foundation::Bundle& bundle,
                              const std::string& name, ColorScheme scheme) {
  if (auto color = namedColor(bundle, name, scheme)) {
    return std::move(content).containerBackground(*color);
  }
  return content;
}

}  // namespace mensaro::ui
