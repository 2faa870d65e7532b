#pragma once
// Draws a laid-out widget with cairo: PNG (pixels at `scale` × the points),
// SVG (in points), or a bitmap for checks. The widget is clipped to its
// rounded rectangle on a transparent background; a container background fills
// it, then the nodes are drawn in order: colours, texts (pango, the system's
// primary colour of the scheme; inside a button the accent colour), images
// through the asset catalog (a missing one draws nothing), and the two arrow
// symbols as vector outlines. Single-threaded per call; the catalog is used
// from the calling thread.

#include "platform/foundation/status.h"
#include "platform/render/asset_catalog.h"
#include "platform/ui/environment.h"
#include "platform/render/layout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mensaro::ui {

struct RenderOptions {
  ColorScheme colorScheme = ColorScheme::light;
  double scale = 2;          // PNG and bitmap pixels per point
  double cornerRadius = 20;  // of the widget's outline; 0 for a plain rectangle
};

// Straight (not premultiplied) RGBA, row by row.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // Channels 0…255 of the pixel at (x, y); transparent outside.
  struct Pixel {
    int red = 0, green = 0, blue = 0, alpha = 0;
  };
  Pixel pixel(int x, int y) const;
};

foundation::Status renderBitmap(const Layout& layout, const AssetCatalog& assets,
                                const RenderOptions& options, Bitmap& out);
foundation::Status renderPng(const Layout& layout, const AssetCatalog& assets,
                             const RenderOptions& options, std::string& png);
foundation::Status renderSvg(const Layout& layout, const AssetCatalog& assets,
                             const RenderOptions& options, std::string& svg);

// The colours texts and symbols take: primary (black / white) and the accent
// of buttons (system blue of the scheme).
Color primaryColor(ColorScheme scheme);
Color accentColor(ColorScheme scheme);

}  // namespace mensaro::ui
