#pragma once
// Turns the view an extension sent into pictures: finds the view of an answer
// (a placeholder's or snapshot's "view", a timeline's first entry's "view"),
// reads it (a malformed tree or an unknown view type is an error naming the
// place, never a crash), lays it out at the family's size and renders it as
// text, PNG or SVG with the bundle's assets (a missing icon draws nothing).
//
// Owns a pango measurer and an asset catalog; one renderer per thread.

#include "platform/render/asset_catalog.h"
#include "platform/ui/environment.h"
#include "platform/render/layout.h"
#include "platform/render/pango_measurer.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace mensaro::widget_host {

using Json = nlohmann::ordered_json;

class WidgetRenderer {
 public:
  WidgetRenderer();
  explicit WidgetRenderer(ui::AssetCatalog assets);

  // The laid-out view of `answer` for `family` ("medium", "large"); none with
  // `error` set when the answer holds no view or the view is malformed.
  std::optional<ui::Layout> layout(const Json& answer, const std::string& family,
                                   std::string& error);

  // Boxed text rendition, one line per row of the layout.
  static std::string text(const ui::Layout& layout);

  enum class ImageFormat { png, svg };
  // The layout as an image file's bytes; false with `error` set on failure.
  bool image(const ui::Layout& layout, ui::ColorScheme scheme, ImageFormat format, std::string& out,
             std::string& error);

 private:
  ui::PangoTextMeasurer texts_;
  ui::AssetCatalog assets_;
};

}  // namespace mensaro::widget_host
