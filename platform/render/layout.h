#pragma once
// Layout in points: a view tree and the widget's size in, a frame for every
// node out. Pure and single-threaded; measurers are asked through the
// interfaces of measure.h and their answers are remembered for one run.
//
// The rules:
//  - A parent proposes a size to a child, the child chooses its size, the
//    parent places it (centred unless an alignment says otherwise).
//  - Stacks offer the space left after spacing to their children, smallest
//    ideal size first; each child is offered an equal share of what is left,
//    or more when the children still to come need less in total. Spacers then
//    share what remains equally. Empty views take no space and no spacing.
//  - Text wraps at the width it is offered; it keeps to the height offered
//    (whole lines, at least one) unless fixed-size vertically, then it grows.
//  - Padding adds its insets around its child; a background takes its
//    content's frame; a colour takes all it is offered.
//  - A container background takes all it is offered and keeps its content
//    kWidgetContentMargin inside its edges (the widget's content margins),
//    so nothing drawn touches the widget's rounded edge.
//  - Of alternatives (firstThatFits) the first whose ideal height at the
//    width offered fits the height offered is laid out, else the last.
//  - Content taller than the widget starts at the top edge and is cut off at
//    the bottom: rows (horizontal stacks, texts, images, buttons) that do not
//    fit entirely above the bottom edge are dropped from the result, so
//    nothing is drawn half; colours are clipped.
//
// A Layout shares ownership of its view tree: LayoutNode::view points into
// it and stays valid as long as any copy of the Layout lives.

#include "platform/ui/geometry.h"
#include "platform/render/measure.h"
#include "platform/ui/view.h"

#include <memory>
#include <vector>

namespace mensaro::ui {

// The platform's content margins of a widget, in points, on every edge.
inline constexpr double kWidgetContentMargin = 8;

struct LayoutNode {
  const View* view = nullptr;
  Rect frame;
  int maxLines = 0;  // texts cut to fewer lines than they have: the lines shown
  // In drawing order: the view's children, except that a background comes
  // before its content; dropped nodes are left out.
  std::vector<LayoutNode> children;
};

class Layout {
 public:
  Layout() = default;
  Size canvas() const { return canvas_; }
  const LayoutNode& root() const { return root_; }
  const View& view() const { return *view_; }

 private:
  friend Layout layoutView(View view, Size canvas, TextMeasurer& texts, const ImageSizer& images);
  std::shared_ptr<const View> view_ = std::make_shared<View>();
  LayoutNode root_;
  Size canvas_;
};

Layout layoutView(View view, Size canvas, TextMeasurer& texts, const ImageSizer& images);

// Every node, parents before children, in drawing order.
template <class Function>
void forEachNode(const LayoutNode& node, Function&& function) {
  function(node);
  for (const LayoutNode& child : node.children) forEachNode(child, function);
}

}  // namespace mensaro::ui
