#pragma once
// The declarative view tree the widgets are written in: stacks, texts, images,
// buttons that carry an intent, spacers, colours and the modifiers that wrap
// a view (padding, background, frame, fixed size, …). A View is a plain value
// that owns its children; build it with the free functions below and chain
// modifiers, each of which wraps the view it is called on:
//
//   vStack({
//     hStack({image("breakfast", 24), spacer(), text(meal, Font::caption), spacer()})
//         .padding(EdgeSet::horizontal(), 4),
//     spacer(),
//   })
//
// Layout (layout.h) turns a tree into frames; view_json.h serialises it.
// Values; any thread.

#include "platform/appintents/intent_value.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mensaro::ui {

enum class Axis { horizontal, vertical };
enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

// The system text styles, in points: title2 22, body 17, caption 12, footnote 13.
enum class Font { body, title2, caption, footnote };
double pointSize(Font font);

inline constexpr double kDefaultSpacing = 8;   // between the children of a stack
inline constexpr double kDefaultPadding = 16;  // padding without an amount

struct EdgeSet {
  bool top = true;
  bool leading = true;
  bool bottom = true;
  bool trailing = true;

  static constexpr EdgeSet all() { return {}; }
  static constexpr EdgeSet horizontal() { return {false, true, false, true}; }
  static constexpr EdgeSet vertical() { return {true, false, true, false}; }
  bool operator==(const EdgeSet&) const = default;
};

// What a node is; the children live in View::children.
namespace node {
struct Empty {  // takes no space and no spacing in a stack
  bool operator==(const Empty&) const = default;
};
struct Stack {  // children side by side along `axis`
  Axis axis = Axis::vertical;
  bool lazy = false;
  HorizontalAlignment horizontal = HorizontalAlignment::center;  // vertical stacks
  VerticalAlignment vertical = VerticalAlignment::center;        // horizontal stacks
  std::optional<double> spacing;                                 // none: kDefaultSpacing
  bool operator==(const Stack&) const = default;
};
struct Layers {  // children on top of each other, centred; first is behind
  bool operator==(const Layers&) const = default;
};
struct Text {
  std::string string;
  Font font = Font::body;
  bool bold = false;
  bool operator==(const Text&) const = default;
};
struct Image {  // an image asset drawn at `width`; height by its aspect ratio
  std::string name;
  double width = 0;
  bool operator==(const Image&) const = default;
};
struct SymbolImage {  // a system symbol ("arrowshape.backward"), sized by font
  std::string name;
  Font font = Font::body;
  bool operator==(const SymbolImage&) const = default;
};
struct Button {  // children[0] is the label; a tap runs `intent`
  appintents::IntentValue intent;
  bool operator==(const Button&) const = default;
};
struct Spacer {  // flexible space along the enclosing stack's axis
  double minLength = 0;
  bool operator==(const Spacer&) const = default;
};
struct Fill {  // a colour taking all the space offered
  Color color;
  bool operator==(const Fill&) const = default;
};
struct Padding {  // children[0] inset on `edges`
  EdgeSet edges;
  std::optional<double> amount;  // none: kDefaultPadding
  bool operator==(const Padding&) const = default;
};
struct Background {  // children[0] the content, children[1] drawn behind it at its size
  bool operator==(const Background&) const = default;
};
struct IgnoresSafeArea {  // children[0] extends under the safe areas (widgets have none)
  bool operator==(const IgnoresSafeArea&) const = default;
};
struct ContainerBackground {  // children[0]; the widget's whole container gets `color`
  Color color;
  bool operator==(const ContainerBackground&) const = default;
};
struct Frame {  // children[0] in a frame of fixed or bounded size, centred
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> maxWidth;  // may be kInfinity: take all the width offered
  std::optional<double> maxHeight;
  bool operator==(const Frame&) const = default;
};
struct FirstThatFits {  // the first child whose ideal height fits the height offered, else the last
  bool operator==(const FirstThatFits&) const = default;
};
struct FixedSize {  // children[0] at its ideal size in the fixed axes
  bool horizontal = false;
  bool vertical = false;
  bool operator==(const FixedSize&) const = default;
};
}  // namespace node

using ViewContent =
    std::variant<node::Empty, node::Stack, node::Layers, node::Text, node::Image, node::SymbolImage,
                 node::Button, node::Spacer, node::Fill, node::Padding, node::Background,
                 node::IgnoresSafeArea, node::ContainerBackground, node::Frame, node::FixedSize,
                 node::FirstThatFits>;

class View {
 public:
  View() = default;
  explicit View(ViewContent content, std::vector<View> children = {})
      : content(std::move(content)), children(std::move(children)) {}

  ViewContent content;
  std::vector<View> children;
  std::string id;  // identity of a row built by forEach; duplicates are allowed and both shown

  template <class T>
  const T* as() const { return std::get_if<T>(&content); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(content); }

  // Modifiers: each returns a new view wrapping this one.
  View padding(std::optional<double> amount = std::nullopt) &&;
  View padding(EdgeSet edges, std::optional<double> amount = std::nullopt) &&;
  View background(Color color) &&;
  View background(View behind) &&;
  View ignoresSafeArea() &&;
  View containerBackground(Color color) &&;
  View frame(std::optional<double> width, std::optional<double> height) &&;
  // Up to maxWidth / maxHeight (kInfinity: all that is offered).
  View maxFrame(std::optional<double> maxWidth, std::optional<double> maxHeight) &&;
  View fixedSize(bool horizontal, bool vertical) &&;
  // Text style of a text or symbol view (no effect on other views).
  View font(Font font) &&;
  View bold(bool bold = true) &&;
  View withId(std::string identity) &&;

  View padding(std::optional<double> amount = std::nullopt) const& { return View(*this).padding(amount); }
  View padding(EdgeSet edges, std::optional<double> amount = std::nullopt) const& {
    return View(*this).padding(edges, amount);
  }
  View background(Color color) const& { return View(*this).background(color); }
  View background(View behind) const& { return View(*this).background(std::move(behind)); }
  View ignoresSafeArea() const& { return View(*this).ignoresSafeArea(); }
  View containerBackground(Color c) const& { return View(*this).containerBackground(c); }
  View frame(std::optional<double> w, std::optional<double> h) const& { return View(*this).frame(w, h); }
  View maxFrame(std::optional<double> w, std::optional<double> h) const& {
    return View(*this).maxFrame(w, h);
  }
  View fixedSize(bool h, bool v) const& { return View(*this).fixedSize(h, v); }
  View font(Font f) const& { return View(*this).font(f); }
  View bold(bool b = true) const& { return View(*this).bold(b); }
  View withId(std::string identity) const& { return View(*this).withId(std::move(identity)); }

  bool operator==(const View&) const = default;
};

// No widget shows more characters of one text than this: the largest widget
// (338 x 354 points) holds about 2600 of the narrowest glyphs at the smallest
// size (3.3 points wide, 14-point lines). text() keeps no more, so a huge
// entry neither travels to the host nor is shaped (seconds for a few
// megabytes) for lines that are never drawn; the renderer cuts again.
inline constexpr size_t kMostShownCharacters = 4096;

// The part of `text` a widget can show: its first kMostShownCharacters
// characters.
inline std::string_view shownPart(std::string_view text) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (startsCharacter && characters++ == kMostShownCharacters) return text.substr(0, i);
  }
  return text;
}

// Builders.
View vStack(std::vector<View> children, HorizontalAlignment alignment = HorizontalAlignment::center,
            std::optional<double> spacing = std::nullopt);
View lazyVStack(std::vector<View> children,
                HorizontalAlignment alignment = HorizontalAlignment::center,
                std::optional<double> spacing = std::nullopt);
View hStack(std::vector<View> children, VerticalAlignment alignment = VerticalAlignment::center,
            std::optional<double> spacing = std::nullopt);
View zStack(std::vector<View> children);
View text(std::string string, Font font = Font::body, bool bold = false);  // shownPart() of it
View image(std::string assetName, double width);
View systemImage(std::string symbolName, Font font = Font::body);
View button(View label, appintents::IntentValue intent);
View spacer(double minLength = 0);
View colorView(Color color);
View emptyView();
// Alternatives of one content, most generous first: layout shows the first
// whose ideal height (at the width offered) fits the height offered, else
// the last. Lets a view give up spacing or detail only when it must.
View firstThatFits(std::vector<View> alternatives);

// One view per element, identified by id(element): rows of a list.
template <class Range, class IdFunction, class BuildFunction>
std::vector<View> forEach(const Range& elements, IdFunction id, BuildFunction build) {
  std::vector<View> views;
  for (const auto& element : elements) views.push_back(build(element).withId(id(element)));
  return views;
}

// The two system symbols the widgets use.
inline constexpr const char* kBackwardArrowSymbol = "arrowshape.backward";
inline constexpr const char* kForwardArrowSymbol = "arrowshape.forward";

}  // namespace mensaro::ui
