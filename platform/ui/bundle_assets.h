#pragma once
// The bundle's assets as the views use them: an AssetCatalog that finds image
// files through Bundle::imagePath, and named colours ("WidgetBackground") read
// from the bundle's colour assets for a colour scheme with colorFromHex.
// Same threading as Bundle and AssetCatalog.

#include "platform/foundation/bundle.h"
#include "platform/ui/asset_catalog.h"
#include "platform/ui/color.h"
#include "platform/ui/environment.h"
#include "platform/ui/view.h"

#include <optional>
#include <string>

namespace mensaro::ui {

// `bundle` must outlive the catalog (Bundle::main() always does).
AssetCatalog assetCatalog(const foundation::Bundle& bundle);

// The colour asset `name` for `scheme`; none when the bundle has no such colour.
std::optional<Color> namedColor(const foundation::Bundle& bundle, const std::string& name,
                                ColorScheme scheme);

// `content` on the colour asset `name` for `scheme` as its container
// background; unchanged when the bundle has no such colour (the page colour
// then shows alone).
View containerBackgroundNamed(View content, const foundation::Bundle& bundle,
                              const std::string& name, ColorScheme scheme);

}  // namespace mensaro::ui
