/*
 * Computes the frames of a view tree in two passes. Sizing hands down a proposed size, infinite
 * meaning unlimited, and brings back the size a view takes; placing then gives each view a frame,
 * asks for its children's sizes again and builds the LayoutNode tree. Both passes share one
 * Engine, whose caches are keyed by view address, so the tree must stay put while it works. A last
 * step removes rows that do not fit the canvas vertically.
 */
#include "platform/render/layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

namespace mensaro::ui {
namespace {

// Slack in points, so that rounding in sums of heights does not drop a line, an alternative or a
// row that fits exactly.
constexpr double kEpsilon = 0.01;

double mainOf(Size s, Axis axis) { return axis == Axis::vertical ? s.height : s.width; }
double crossOf(Size s, Axis axis) { return axis == Axis::vertical ? s.width : s.height; }
Size makeSize(double main, double cross, Axis axis) {
  return axis == Axis::vertical ? Size{cross, main} : Size{main, cross};
}
// An infinite proposal asks for a view's ideal size, which a view that fills its space has to
// answer with a finite number.
double finiteOr(double value, double fallback) { return std::isinf(value) ? fallback : value; }

struct Insets {
  double top = 0, leading = 0, bottom = 0, trailing = 0;
};

Insets insetsOf(const node::Padding& padding) {
  const double amount = padding.amount.value_or(kDefaultPadding);
  return {padding.edges.top ? amount : 0, padding.edges.leading ? amount : 0,
          padding.edges.bottom ? amount : 0, padding.edges.trailing ? amount : 0};
}

// A size larger than the rectangle overhangs equally on both sides: 120 in a width of 100 starts
// 10 to the left.
Rect centred(Size size, const Rect& in) {
  return {in.x + (in.width - size.width) / 2, in.y + (in.height - size.height) / 2, size.width,
          size.height};
}

class Engine {
 public:
  Engine(TextMeasurer& texts, const ImageSizer& images) : texts_(texts), images_(images) {}

  // Stacks ask each content child for an ideal and a real size, and place asks again, so without
  // the cache the work would multiply with every nesting level.
  Size size(const View& view, Size proposal) {
    auto key = std::make_tuple(&view, proposal.width, proposal.height);
    if (auto it = sizes_.find(key); it != sizes_.end()) return it->second;
    Size result = sizeOf(view, proposal);
    sizes_.emplace(key, result);
    return result;
  }

  void place(const View& view, const Rect& frame, LayoutNode& out);

 private:
  Size sizeOf(const View& view, Size proposal);
  std::vector<Size> distribute(const View& view, const node::Stack& stack, Size proposal);
  TextMetrics metrics(const View& view, const node::Text& text, double width);
  size_t fittingAlternative(const View& view, Size proposal);
  int linesFitting(const TextMetrics& m, double height) const;
  Size child(const View& view, size_t i, Size proposal) {
    return i < view.children.size() ? size(view.children[i], proposal) : Size{};
  }

  TextMeasurer& texts_;
  const ImageSizer& images_;
  std::map<std::tuple<const View*, double, double>, Size> sizes_;
  std::map<std::pair<const View*, double>, TextMetrics> metrics_;
};

// Height is not part of the key because the text is measured for a width alone; limiting it to a
// height is left to the callers.
TextMetrics Engine::metrics(const View& view, const node::Text& text, double width) {
  auto key = std::make_pair(&view, width);
  if (auto it = metrics_.find(key); it != metrics_.end()) return it->second;
  TextMetrics m = texts_.measure(text.string, TextStyle{text.font, text.bold}, width);
  metrics_.emplace(key, m);
  return m;
}

// Returns the first child whose unrestricted height at the offered width fits. With 50 points of
// height and ideals of 80, 48 and 30 it returns 1. The last child is the fallback and is not
// measured here, so it may overflow; width is not tested.
size_t Engine::fittingAlternative(const View& view, Size proposal) {
  if (view.children.empty()) return 0;
  for (size_t i = 0; i + 1 < view.children.size(); ++i) {
    const Size ideal = size(view.children[i], {proposal.width, kInfinity});
    if (ideal.height <= proposal.height + kEpsilon) return i;
  }
  return view.children.size() - 1;
}

// Counts whole lines, at least one and at most those the text has. With a line height of 16, 50
// points give 3 lines; 47.9 also give 3, as 2.994 plus the slack passes 3. The first test avoids a
// division by zero.
int Engine::linesFitting(const TextMetrics& m, double height) const {
  if (m.lineHeight <= 0) return m.lineCount;
  const int lines = static_cast<int>(std::floor(height / m.lineHeight + kEpsilon));
  return std::clamp(lines, 1, std::max(1, m.lineCount));
}

// Returns one size per child, indexed like view.children. Empty children keep a zero size and add
// no spacing; sizeOf and place follow the same rule when they add up lengths, and the three must
// agree.
std::vector<Size> Engine::distribute(const View& view, const node::Stack& stack, Size proposal) {
  const Axis axis = stack.axis;
  const double main = mainOf(proposal, axis);
  const double cross = crossOf(proposal, axis);
  std::vector<Size> sizes(view.children.size());
  std::vector<size_t> content, spacers;
  for (size_t i = 0; i < view.children.size(); ++i) {
    const View& c = view.children[i];
    if (c.is<node::Empty>()) continue;
    (c.is<node::Spacer>() ? spacers : content).push_back(i);
  }
  const size_t count = content.size() + spacers.size();
  if (count == 0) return sizes;
  const double spacing = stack.spacing.value_or(kDefaultSpacing) * static_cast<double>(count - 1);
  double spacerMinimum = 0;
  for (size_t i : spacers) spacerMinimum += view.children[i].as<node::Spacer>()->minLength;

  if (std::isinf(main)) {
    for (size_t i : content) sizes[i] = size(view.children[i], makeSize(kInfinity, cross, axis));
    for (size_t i : spacers) {
      sizes[i] = makeSize(view.children[i].as<node::Spacer>()->minLength, 0, axis);
    }
    return sizes;
  }

  // Smallest ideal first; each takes an equal share of what is left, or all
  // that the later ones leave over when they ideally need less.
  std::vector<double> ideal(view.children.size(), 0);
  for (size_t i : content) {
    ideal[i] = mainOf(size(view.children[i], makeSize(kInfinity, cross, axis)), axis);
  }
  std::stable_sort(content.begin(), content.end(),
                   [&](size_t a, size_t b) { return ideal[a] < ideal[b]; });
  // Suffix sums: ideals 10, 20 and 30 give 60, 50, 30 and 0, so laterIdeal[k + 1] is what the
  // children after k want.
  std::vector<double> laterIdeal(content.size() + 1, 0);
  for (size_t k = content.size(); k-- > 0;) laterIdeal[k] = laterIdeal[k + 1] + ideal[content[k]];

  double remaining = main - spacing - spacerMinimum;
  for (size_t k = 0; k < content.size(); ++k) {
    const double share = remaining / static_cast<double>(content.size() - k);
    // With 100 left, a Fill (ideal 0) sorted before a text of ideal 20 has a share of 50 but is
    // offered 80. Contents of ideal 20 and 90 are offered 50, of which the first takes 20, and
    // then the remaining 80. The clamp is needed because spacing and spacer minimums alone can
    // exceed the room.
    const double offer = std::max(0.0, std::max(share, remaining - laterIdeal[k + 1]));
    const size_t i = content[k];
    sizes[i] = size(view.children[i], makeSize(offer, cross, axis));
    remaining -= mainOf(sizes[i], axis);
  }
  // Spacers get what the contents left: 30 points over two spacers add 15 to each minimum. Their
  // cross size is 0, so they never widen the stack.
  const double extra =
      spacers.empty() ? 0 : std::max(0.0, remaining) / static_cast<double>(spacers.size());
  for (size_t i : spacers) {
    sizes[i] = makeSize(view.children[i].as<node::Spacer>()->minLength + extra, 0, axis);
  }
  return sizes;
}

Size Engine::sizeOf(const View& view, Size p) {
  return std::visit(
      [&](const auto& n) -> Size {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Empty>) {
          return {};
        } else if constexpr (std::is_same_v<T, node::Stack>) {
          double main = 0, cross = 0;
          size_t count = 0;
          const std::vector<Size> sizes = distribute(view, n, p);
          for (size_t i = 0; i < sizes.size(); ++i) {
            if (view.children[i].is<node::Empty>()) continue;
            ++count;
            main += mainOf(sizes[i], n.axis);
            cross = std::max(cross, crossOf(sizes[i], n.axis));
          }
          if (count > 1) main += n.spacing.value_or(kDefaultSpacing) * static_cast<double>(count - 1);
          return makeSize(main, cross, n.axis);
        } else if constexpr (std::is_same_v<T, node::Layers>) {
          Size result;
          for (const View& c : view.children) {
            Size s = size(c, p);
            result = {std::max(result.width, s.width), std::max(result.height, s.height)};
          }
          return result;
        } else if constexpr (std::is_same_v<T, node::Text>) {
          if (n.string.empty()) return {};
          TextMetrics m = metrics(view, n, p.width);
          double height = m.height;
          // Text that is too tall is cut to whole lines; place derives maxLines by the same rule,
          // so that drawing can match the height reserved here.
          if (!std::isinf(p.height) && height > p.height + kEpsilon) {
            height = m.lineHeight * linesFitting(m, p.height);
          }
          return {m.width, height};
        } else if constexpr (std::is_same_v<T, node::Image>) {
          std::optional<Size> natural = images_.intrinsicSize(n.name);
          // An explicit width wins over the natural one and the height follows the proportions,
          // rounded up: 30 by 20 at width 50 gives 33.3, so 34. An image without a natural size
          // takes a square of its explicit width, or nothing.
          double width = n.width > 0 ? n.width : natural ? natural->width : 0;
          if (!natural || natural->width <= 0 || natural->height <= 0) return {width, width};
          return {width, std::ceil(width / natural->width * natural->height)};
        } else if constexpr (std::is_same_v<T, node::SymbolImage>) {
          return symbolSize(n.font);
        } else if constexpr (std::is_same_v<T, node::Button> ||
                             std::is_same_v<T, node::IgnoresSafeArea>) {
          return child(view, 0, p);
        } else if constexpr (std::is_same_v<T, node::ContainerBackground>) {
          // The container takes what it is offered; its content keeps the margins.
          const double m = kWidgetContentMargin;
          const Size inner =
              child(view, 0, {std::max(0.0, p.width - 2 * m), std::max(0.0, p.height - 2 * m)});
          return {finiteOr(p.width, inner.width + 2 * m), finiteOr(p.height, inner.height + 2 * m)};
        } else if constexpr (std::is_same_v<T, node::FirstThatFits>) {
          return child(view, fittingAlternative(view, p), p);
        } else if constexpr (std::is_same_v<T, node::Spacer>) {
          return {finiteOr(p.width, n.minLength), finiteOr(p.height, n.minLength)};
        } else if constexpr (std::is_same_v<T, node::Fill>) {
          return {finiteOr(p.width, 0), finiteOr(p.height, 0)};
        } else if constexpr (std::is_same_v<T, node::Padding>) {
          const Insets in = insetsOf(n);
          const double h = in.leading + in.trailing, v = in.top + in.bottom;
          Size s = child(view, 0, {std::max(0.0, p.width - h), std::max(0.0, p.height - v)});
          return {s.width + h, s.height + v};
        } else if constexpr (std::is_same_v<T, node::Background>) {
          // Only child 0 counts; child 1, the backdrop, is fitted to it in place.
          return child(view, 0, p);
        } else if constexpr (std::is_same_v<T, node::Frame>) {
          auto axisProposal = [](std::optional<double> fixed, std::optional<double> max,
                                 double offered) {
            if (fixed) return *fixed;
            if (max) return std::min(*max, offered);
            return offered;
          };
          Size inner{axisProposal(n.width, n.maxWidth, p.width),
                     axisProposal(n.height, n.maxHeight, p.height)};
          Size s = child(view, 0, inner);
          auto axisSize = [](std::optional<double> fixed, std::optional<double> max, double offered,
                             double content) {
            if (fixed) return *fixed;
            // A maximum makes the frame take up the offer: with a maximum of 200 it takes 200 of
            // 300 offered and 150 of 150. An infinite offer falls back to the content, so the same
            // maximum around 80 gives 80.
            if (max) return std::isinf(offered) ? std::min(*max, content) : std::min(*max, offered);
            return content;
          };
          return {axisSize(n.width, n.maxWidth, p.width, s.width),
                  axisSize(n.height, n.maxHeight, p.height, s.height)};
        } else {
          // Stops the build when a node kind is added without a branch above.
          static_assert(std::is_same_v<T, node::FixedSize>);
          return child(view, 0, {n.horizontal ? kInfinity : p.width, n.vertical ? kInfinity : p.height});
        }
      },
      view.content);
}

// Fills out for this view and recurses into its children. The view pointer is not owned;
// layoutView stores the tree in the Layout to keep it valid.
void Engine::place(const View& view, const Rect& frame, LayoutNode& out) {
  out.view = &view;
  out.frame = frame;
  auto placeChild = [&](const View& c, const Rect& childFrame) {
    // The node is appended first and then filled where it lies. The recursion grows only that
    // node's own children, so the reference stays valid.
    out.children.emplace_back();
    place(c, childFrame, out.children.back());
  };
  auto placeCentred = [&](size_t i, const Rect& in, Size proposal) {
    if (i >= view.children.size()) return;
    placeChild(view.children[i], centred(size(view.children[i], proposal), in));
  };

  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Stack>) {
          const std::vector<Size> sizes = distribute(view, n, frame.size());
          const double spacing = n.spacing.value_or(kDefaultSpacing);
          double cursor = n.axis == Axis::vertical ? frame.y : frame.x;
          bool first = true;
          for (size_t i = 0; i < view.children.size(); ++i) {
            const View& c = view.children[i];
            const Size s = sizes[i];
            Rect r{0, 0, s.width, s.height};
            // Empty children get a node of zero size but no spacing, which keeps the total in step
            // with sizeOf. From y 10 with spacing 8, children of height 20, empty and height 30
            // start at 10, 30 and 38.
            if (!c.is<node::Empty>()) {
              if (!first) cursor += spacing;
              first = false;
            }
            if (n.axis == Axis::vertical) {
              r.y = cursor;
              r.x = n.horizontal == HorizontalAlignment::leading ? frame.x
                    : n.horizontal == HorizontalAlignment::trailing
                        ? frame.maxX() - s.width
                        : frame.x + (frame.width - s.width) / 2;
              cursor += s.height;
            } else {
              r.x = cursor;
              r.y = n.vertical == VerticalAlignment::top ? frame.y
                    : n.vertical == VerticalAlignment::bottom
                        ? frame.maxY() - s.height
                        : frame.y + (frame.height - s.height) / 2;
              cursor += s.width;
            }
            placeChild(c, r);
          }
        } else if constexpr (std::is_same_v<T, node::Layers>) {
          for (size_t i = 0; i < view.children.size(); ++i) placeCentred(i, frame, frame.size());
        } else if constexpr (std::is_same_v<T, node::Text>) {
          if (n.string.empty()) return;
          const TextMetrics m = metrics(view, n, frame.width);
          if (m.height > frame.height + kEpsilon) out.maxLines = linesFitting(m, frame.height);
        } else if constexpr (std::is_same_v<T, node::Padding>) {
          const Insets in = insetsOf(n);
          const Rect inner{frame.x + in.leading, frame.y + in.top,
                           std::max(0.0, frame.width - in.leading - in.trailing),
                           std::max(0.0, frame.height - in.top - in.bottom)};
          placeCentred(0, inner, inner.size());
        } else if constexpr (std::is_same_v<T, node::Background>) {
          if (view.children.empty()) return;
          const Rect content = centred(size(view.children[0], frame.size()), frame);
          // The backdrop is placed before the content so that it comes first in drawing order; the
          // nodes thus stand in the reverse order of view.children.
          placeCentred(1, content, content.size());
          placeChild(view.children[0], content);
        } else if constexpr (std::is_same_v<T, node::FixedSize>) {
          placeCentred(0, frame,
                       {n.horizontal ? kInfinity : frame.width, n.vertical ? kInfinity : frame.height});
        } else if constexpr (std::is_same_v<T, node::Frame>) {
          placeCentred(0, frame, {n.width ? *n.width : frame.width, n.height ? *n.height : frame.height});
        } else if constexpr (std::is_same_v<T, node::ContainerBackground>) {
          const double m = kWidgetContentMargin;
          const Rect inner{frame.x + m, frame.y + m, std::max(0.0, frame.width - 2 * m),
                           std::max(0.0, frame.height - 2 * m)};
          if (view.children.empty()) return;
          // Centred like the widget's content; taller content starts at the top.
          const Size s = size(view.children[0], inner.size());
          Rect placed = centred(s, inner);
          if (s.height > inner.height) placed.y = inner.y;
          placeChild(view.children[0], placed);
        } else if constexpr (std::is_same_v<T, node::FirstThatFits>) {
          // The choice is made again for the granted frame, and only the chosen alternative gets a
          // node.
          placeCentred(fittingAlternative(view, frame.size()), frame, frame.size());
        } else if constexpr (std::is_same_v<T, node::Button> ||
                             std::is_same_v<T, node::IgnoresSafeArea>) {
          placeCentred(0, frame, frame.size());
        }
      },
      view.content);
}

// Containers that may reach past the bottom edge and keep the children that fit.
bool keepsPartialChildren(const View& view) {
  // A horizontal stack counts as one row: if an edge cuts it, it goes as a whole.
  if (const auto* stack = view.as<node::Stack>()) return stack->axis == Axis::vertical;
  return view.is<node::Layers>() || view.is<node::Padding>() || view.is<node::Background>() ||
         view.is<node::IgnoresSafeArea>() || view.is<node::ContainerBackground>() ||
         view.is<node::Frame>() || view.is<node::FixedSize>() || view.is<node::FirstThatFits>();
}

// Drops what lies wholly outside the canvas vertically and rows cut by its
// top or bottom edge; colours are kept (drawing clips them).
void cutOff(LayoutNode& node, Size canvas) {
  auto outside = [&](const LayoutNode& n) {
    return n.frame.minY() >= canvas.height - kEpsilon || n.frame.maxY() <= kEpsilon;
  };
  auto partial = [&](const LayoutNode& n) {
    return n.frame.maxY() > canvas.height + kEpsilon || n.frame.minY() < -kEpsilon;
  };
  std::vector<LayoutNode> kept;
  kept.reserve(node.children.size());
  // On a canvas 100 high, a text from 90 to 110 is dropped, a Fill over the same span stays, and a
  // vertical stack from 60 to 120 stays but is searched for children to drop. Containers that are
  // kept retain their full frame.
  for (LayoutNode& c : node.children) {
    // Nodes without height are exempt from the outside test, so one lying exactly on an edge
    // stays.
    const bool empty = c.frame.height <= 0;
    if (!empty && outside(c)) continue;
    if (partial(c)) {
      if (keepsPartialChildren(*c.view)) {
        cutOff(c, canvas);
      } else if (!c.view->is<node::Fill>()) {
        continue;
      }
    }
    kept.push_back(std::move(c));
  }
  node.children = std::move(kept);
}

}  // namespace

Size symbolSize(Font font) {
  const double points = pointSize(font);
  return {points * 1.3, points * 1.15};
}

Layout layoutView(View view, Size canvas, TextMeasurer& texts, const ImageSizer& images) {
  Layout layout;
  // The tree moves to its final address before anything is measured, since cache keys and node
  // pointers refer to it. The Layout shares ownership, so the pointers in its nodes remain valid
  // after this call.
  auto shared = std::make_shared<const View>(std::move(view));
  layout.view_ = shared;
  layout.canvas_ = canvas;
  Engine engine(texts, images);
  const View& root = *shared;
  const Size s = engine.size(root, canvas);
  // Centred like a widget's content; taller content starts at the top edge.
  const Rect frame{(canvas.width - s.width) / 2,
                   s.height > canvas.height ? 0 : (canvas.height - s.height) / 2, s.width, s.height};
  engine.place(root, frame, layout.root_);
  // Runs after placing and moves nothing: the rows that remain keep their positions, and the root
  // itself is never dropped.
  cutOff(layout.root_, canvas);
  return layout;
}

}  // namespace mensaro::ui
