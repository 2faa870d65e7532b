/*
 * Builds view trees: the free functions create nodes, and most modifiers move the view they are
 * called on into a new parent node, so the last modifier in a chain is the outermost. font, bold
 * and withId instead change the node itself and return it. Nothing is measured here; unset
 * amounts, spacings and sizes stay empty in the node.
 */
#include "platform/ui/view.h"

namespace mensaro::ui {
namespace {

// The child is pushed by move because a braced vector initialiser would copy its whole subtree.
View wrap(ViewContent content, View child) {
  std::vector<View> children;
  children.push_back(std::move(child));
  return View(std::move(content), std::move(children));
}

}  // namespace

double pointSize(Font font) {
  switch (font) {
    case Font::title2: return 22;
    case Font::body: return 17;
    case Font::caption: return 12;
    case Font::footnote: return 13;
  }
  return 17;
}

View View::padding(std::optional<double> amount) && {
  return wrap(node::Padding{EdgeSet::all(), amount}, std::move(*this));
}
View View::padding(EdgeSet edges, std::optional<double> amount) && {
  return wrap(node::Padding{edges, amount}, std::move(*this));
}
// Becomes a Fill view, so colours and arbitrary views share one Background form.
View View::background(Color color) && { return std::move(*this).background(colorView(color)); }
View View::background(View behind) && {
  // Order matters: the content must be children[0] and the view behind it children[1].
  View result = wrap(node::Background{}, std::move(*this));
  result.children.push_back(std::move(behind));
  return result;
}
View View::ignoresSafeArea() && { return wrap(node::IgnoresSafeArea{}, std::move(*this)); }
View View::containerBackground(Color color) && {
  return wrap(node::ContainerBackground{color}, std::move(*this));
}
View View::frame(std::optional<double> width, std::optional<double> height) && {
  return wrap(node::Frame{width, height, std::nullopt, std::nullopt}, std::move(*this));
}
View View::maxFrame(std::optional<double> maxWidth, std::optional<double> maxHeight) && {
  return wrap(node::Frame{std::nullopt, std::nullopt, maxWidth, maxHeight}, std::move(*this));
}
View View::fixedSize(bool horizontal, bool vertical) && {
  return wrap(node::FixedSize{horizontal, vertical}, std::move(*this));
}
View View::font(Font font) && {
  // Looks only at this node, so the font has to be set before wrapping: after text(...).padding()
  // the content is a Padding and the call changes nothing.
  if (auto* t = std::get_if<node::Text>(&content)) t->font = font;
  if (auto* s = std::get_if<node::SymbolImage>(&content)) s->font = font;
  return std::move(*this);
}
View View::bold(bool bold) && {
  if (auto* t = std::get_if<node::Text>(&content)) t->bold = bold;
  return std::move(*this);
}
View View::withId(std::string identity) && {
  // The id stays on this node. A modifier that wraps it afterwards yields an outer view with an
  // empty id, so call this last.
  id = std::move(identity);
  return std::move(*this);
}

View vStack(std::vector<View> children, HorizontalAlignment alignment,
            std::optional<double> spacing) {
  // Both alignments are stored, but a vertical stack uses only the horizontal one; the other is a
  // filler.
  return View(node::Stack{Axis::vertical, false, alignment, VerticalAlignment::center, spacing},
              std::move(children));
}
View lazyVStack(std::vector<View> children, HorizontalAlignment alignment,
                std::optional<double> spacing) {
  // Differs from vStack only in the lazy flag.
  return View(node::Stack{Axis::vertical, true, alignment, VerticalAlignment::center, spacing},
              std::move(children));
}
View hStack(std::vector<View> children, VerticalAlignment alignment,
            std::optional<double> spacing) {
  return View(node::Stack{Axis::horizontal, false, HorizontalAlignment::center, alignment, spacing},
              std::move(children));
}
View zStack(std::vector<View> children) { return View(node::Layers{}, std::move(children)); }

View firstThatFits(std::vector<View> alternatives) {
  return View(node::FirstThatFits{}, std::move(alternatives));
}
View text(std::string string, Font font, bool bold) {
  // shownPart returns a prefix, so its size is the byte length to keep, and the cut falls between
  // UTF-8 sequences. 5000 two-byte characters shrink from 10000 bytes to 8192, which is 4096
  // characters.
  string.resize(shownPart(string).size());
  return View(node::Text{std::move(string), font, bold});
}
View image(std::string assetName, double width) {
  return View(node::Image{std::move(assetName), width});
}
View systemImage(std::string symbolName, Font font) {
  return View(node::SymbolImage{std::move(symbolName), font});
}
View button(View label, appintents::IntentValue intent) {
  return wrap(node::Button{std::move(intent)}, std::move(label));
}
View spacer(double minLength) { return View(node::Spacer{minLength}); }
View colorView(Color color) { return View(node::Fill{color}); }
// A default View holds node::Empty because that is the first alternative of ViewContent;
// reordering the variant would change this.
View emptyView() { return View(); }

}  // namespace mensaro::ui
