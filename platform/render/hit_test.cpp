/*
 * Collects the intents and visible frames of the buttons in a finished layout; both lookups search
 * that list, from the end for a point and from the start for a parameter.
 */
#include "platform/render/hit_test.h"

#include <algorithm>

namespace mensaro::ui {

std::vector<ButtonTarget> buttons(const Layout& layout) {
  const Size canvas = layout.canvas();
  std::vector<ButtonTarget> found;
  forEachNode(layout.root(), [&](const LayoutNode& node) {
    const auto* button = node.view->as<node::Button>();
    if (!button) return;
    const Rect& f = node.frame;
    // Clips to the canvas: on one 100 points wide, a button from -10 to 30 gets x 0 and width 30.
    // A button with no area left is dropped.
    const double x0 = std::max(0.0, f.minX()), y0 = std::max(0.0, f.minY());
    const double x1 = std::min(canvas.width, f.maxX()), y1 = std::min(canvas.height, f.maxY());
    if (x1 <= x0 || y1 <= y0) return;
    found.push_back({button->intent, {x0, y0, x1 - x0, y1 - y0}});
  });
  return found;
}

std::optional<appintents::IntentValue> hitTest(const Layout& layout, Point point) {
  const std::vector<ButtonTarget> all = buttons(layout);
  // Later buttons are drawn over earlier ones, so the reverse walk meets the topmost first.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->frame.contains(point)) return it->intent;
  }
  return std::nullopt;
}

std::optional<ButtonTarget> findButton(const Layout& layout, std::string_view parameter, bool value,
                                       std::string_view type) {
  for (ButtonTarget& target : buttons(layout)) {
    if (!type.empty() && target.intent.type != type) continue;
    if (target.intent.parameter(std::string(parameter)) == value) return std::move(target);
  }
  return std::nullopt;
}

}  // namespace mensaro::ui
