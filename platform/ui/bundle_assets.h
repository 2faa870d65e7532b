#pragma once
// The bundle's colour assets as the views use them: named colours
// ("WidgetBackground") read for a colour scheme with colorFromHex. The image
// assets are drawn by the host (platform/render/asset_catalog.h). Same
// threading as Bundle.

#include "platform/foundation/bundle.h"
#include "platform/ui/color.h"
#include "platform/ui/environment.h"
#include "platform/ui/view.h"

#include <optional>
#include <string>

namespace mensaro::ui {

// The colour asset `name` for `scheme`; none when the bundle has no such colour.
std::optional<Color> namedColor(const foundation::Bundle& bundle, const std::string& name,
                                ColorScheme scheme);

// `content` on the colour asset `name` for `scheme` as its container
// background; unchanged when the bundle has no such colour (the page colour
// then shows alone).
View containerBackgroundNamed(View content, const foundation::Bundle& bundle,
                              const std::string& name, ColorScheme scheme);

}  // namespace mensaro::ui
