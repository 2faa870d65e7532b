#pragma once
// What layout needs to know about content it cannot size by itself: how large
// a text is when wrapped at a width, and the natural size of an image asset.
// The real implementations are PangoTextMeasurer (pango_measurer.h) and
// AssetCatalog (asset_catalog.h); tests use fakes. Layout calls them from its
// own thread only.

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

#include <optional>
#include <string>
#include <string_view>

namespace mensaro::ui {

struct TextStyle {
  Font font = Font::body;
  bool bold = false;
  bool operator==(const TextStyle&) const = default;
};

struct TextMetrics {
  double width = 0;       // widest line
  double height = 0;      // all lines
  double lineHeight = 0;  // one line
  int lineCount = 0;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // `text` wrapped at word (else character) boundaries to at most maxWidth;
  // kInfinity: no wrapping, only explicit line breaks start a new line.
  virtual TextMetrics measure(std::string_view text, TextStyle style, double maxWidth) = 0;
};

class ImageSizer {
 public:
  virtual ~ImageSizer() = default;
  // Natural size of the named image asset; none when it cannot be loaded.
  virtual std::optional<Size> intrinsicSize(const std::string& name) const = 0;
};

// The box a system symbol occupies at a font: 1.3 × 1.15 of the point size.
Size symbolSize(Font font);

}  // namespace mensaro::ui
