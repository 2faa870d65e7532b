/*
 * Takes an extension's JSON answer through two stages: layout() finds, parses and lays out its
 * view, and text() or image() turns the resulting ui::Layout into output. The JSON is looked at
 * only in the first stage, so one layout can be rendered several times, in either color scheme.
 * The asset catalog given at construction serves both the layout and the drawing.
 */
#include "apps/widget_host/widget_renderer.h"

#include "platform/foundation/bundle.h"
#include "platform/render/asset_catalog.h"
#include "platform/render/renderer.h"
#include "platform/render/text_rendition.h"
#include "platform/ui/view_json_value.h"

namespace mensaro::widget_host {

WidgetRenderer::WidgetRenderer() : assets_(ui::assetCatalog(foundation::Bundle::main())) {}

WidgetRenderer::WidgetRenderer(ui::AssetCatalog assets) : assets_(std::move(assets)) {}

std::optional<ui::Layout> WidgetRenderer::layout(const Json& answer, const std::string& family,
                                                 std::string& error) {
  const auto size = ui::familyFromName(family);
  if (!size) {
    error = "no size for the " + family + " family";
    return std::nullopt;
  }
  const Json* view = nullptr;
  // Names the spot in the answer for the parser's error messages; it has to change together with
  // `view`.
  std::string where = "view";
  // A direct "view" wins; "entries" is looked at only when there is none, and then just the first
  // entry counts.
  if (answer.is_object() && answer.contains("view")) {
    view = &answer["view"];
  } else if (answer.is_object() && answer.contains("entries")) {
    const Json& entries = answer["entries"];
    if (entries.is_array() && !entries.empty() && entries[0].is_object() &&
        entries[0].contains("view")) {
      view = &entries[0]["view"];
      where = "entries[0].view";
    }
  }
  if (!view) {
    error = "the answer holds no view to render";
    return std::nullopt;
  }
  ui::View tree;
  // Json keeps its keys in order and is a different type from nlohmann::json, hence the explicit
  // conversion.
  if (auto status = ui::viewFromJsonValue(nlohmann::json(*view), tree, where); !status.ok) {
    error = "bad view from the extension: " + status.message;
    return std::nullopt;
  }
  return ui::layoutView(std::move(tree), ui::widgetSize(*size), texts_, assets_);
}

std::string WidgetRenderer::text(const ui::Layout& layout) {
  return ui::renderText(layout, {0, true});
}

bool WidgetRenderer::image(const ui::Layout& layout, ui::ColorScheme scheme, ImageFormat format,
                           std::string& out, std::string& error) {
  ui::RenderOptions options;
  options.colorScheme = scheme;
  const auto status = format == ImageFormat::svg ? ui::renderSvg(layout, assets_, options, out)
                                                 : ui::renderPng(layout, assets_, options, out);
  if (!status.ok) error = status.message;
  return status.ok;
}

}  // namespace mensaro::widget_host
