/*
 * Turns a tree of views into JSON and back, with the two directions mirroring each other. Writing
 * visits the variant in a view's content and recurses through its children; reading walks the JSON
 * in Reader::read, picks a branch by the "type" text and fills a fresh View. A read stops at the
 * first problem, and its message carries the path built up on the way down. A node's two halves,
 * its branch in read and its case in viewToJsonValue, must agree on keys, defaults and the
 * position of each child.
 */
#include "platform/ui/view_json.h"

#include "platform/appintents/intent_value_json.h"
#include "platform/ui/view_json_value.h"

#include <cmath>

namespace mensaro::ui {
namespace {

using nlohmann::json;
using foundation::Status;

constexpr double kMaxLength = 100000;  // points; larger lengths are not a widget

// These names are part of the JSON form, so changing one breaks the reading of trees already
// written. A value outside the listed cases falls past the switch and is written as "body".
const char* fontName(Font font) {
  switch (font) {
    case Font::body: return "body";
    case Font::title2: return "title2";
    case Font::caption: return "caption";
    case Font::footnote: return "footnote";
  }
  return "body";
}

// Inverts fontName by trying each font in the list, so the two cannot disagree on spelling. A new
// font needs a case above and a place in this list, or it can be written but not read.
std::optional<Font> fontFromName(const std::string& name) {
  for (Font font : {Font::body, Font::title2, Font::caption, Font::footnote}) {
    if (name == fontName(font)) return font;
  }
  return std::nullopt;
}

const char* alignmentName(HorizontalAlignment a) {
  return a == HorizontalAlignment::leading ? "leading"
         : a == HorizontalAlignment::trailing ? "trailing" : "center";
}
const char* alignmentName(VerticalAlignment a) {
  return a == VerticalAlignment::top ? "top" : a == VerticalAlignment::bottom ? "bottom" : "center";
}

// JSON has no number for infinity, and the library would dump one as null, which Reader::length
// takes as "not given". The text keeps an unlimited length distinct from a missing one.
json lengthValue(double length) {
  if (std::isinf(length)) return "infinity";
  return length;
}

json colorValue(const Color& c) {
  return json{{"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"opacity", c.opacity}};
}

// The shorthands are tried first, and other combinations become a list. With no edge set the
// result is an empty list, which reads back as no edges rather than as the default.
json edgesValue(const EdgeSet& edges) {
  if (edges == EdgeSet::all()) return "all";
  if (edges == EdgeSet::horizontal()) return "horizontal";
  if (edges == EdgeSet::vertical()) return "vertical";
  json list = json::array();
  if (edges.top) list.push_back("top");
  if (edges.leading) list.push_back("leading");
  if (edges.bottom) list.push_back("bottom");
  if (edges.trailing) list.push_back("trailing");
  return list;
}

json childrenValue(const std::vector<View>& children) {
  json list = json::array();
  for (const View& child : children) list.push_back(viewToJsonValue(child));
  return list;
}

// The reader insists on a "content" or "label" key, so a view without children gets an "empty"
// node there instead of leaving the key out.
json firstChild(const View& view) {
  return view.children.empty() ? json{{"type", "empty"}} : viewToJsonValue(view.children[0]);
}

// Reading ------------------------------------------------------------------

class Reader {
 public:
  Status read(const json& value, View& out, const std::string& where, int depth);

 private:
  static Status fail(const std::string& where, const std::string& what) {
    return Status::failure(where + ": " + what);
  }
  static Status length(const json& object, const char* key, const std::string& where,
                       std::optional<double>& out, bool infinityAllowed);
  static Status color(const json& object, const std::string& where, Color& out);
  Status child(const json& object, const char* key, const std::string& where, int depth,
               View& out);
};

// Leaves out untouched when the key is absent or null, so the caller's default stands. A key that
// is present but wrong is a failure, not a fallback to that default.
Status Reader::length(const json& object, const char* key, const std::string& where,
                      std::optional<double>& out, bool infinityAllowed) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Status::success();
  const std::string at = where + "." + key;
  // Where infinity is not allowed, the same text falls through to the number check and is refused
  // as "not a number".
  if (infinityAllowed && it->is_string() && it->get_ref<const std::string&>() == "infinity") {
    out = std::numeric_limits<double>::infinity();
    return Status::success();
  }
  if (!it->is_number()) return fail(at, "not a number");
  const double value = it->get<double>();
  // Both ends are included: 0 and 100000 pass, 100000.5 does not. NaN compares false with
  // everything, so only the isfinite test stops one in a value that was built in memory rather
  // than parsed.
  if (!std::isfinite(value) || value < 0 || value > kMaxLength) {
    return fail(at, "not a length between 0 and 100000");
  }
  out = value;
  return Status::success();
}

Status Reader::color(const json& object, const std::string& where, Color& out) {
  auto it = object.find("color");
  const std::string at = where + ".color";
  if (it == object.end() || !it->is_object()) return fail(at, "missing or not an object");
  // The two arrays run in parallel, so the order of the channels must match the order of the
  // names. Index 3 has to stay opacity, because the loop below lets only that one be missing.
  double* channels[] = {&out.red, &out.green, &out.blue, &out.opacity};
  const char* names[] = {"red", "green", "blue", "opacity"};
  for (int i = 0; i < 4; ++i) {
    auto channel = it->find(names[i]);
    if (channel == it->end()) {
      if (i == 3) continue;  // opacity defaults to 1
      return fail(at, std::string("missing ") + names[i]);
    }
    if (!channel->is_number()) return fail(at + "." + names[i], "not a number");
    const double value = channel->get<double>();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(value >= 0 && value <= 1)) return fail(at + "." + names[i], "not between 0 and 1");
    *channels[i] = value;
  }
  return Status::success();
}

// Adds the key to the path and one to the depth, then goes back into read. For example "label"
// under "view" is reported as "view.label". The key is required here; a childless node is spelled
// as an "empty" view.
Status Reader::child(const json& object, const char* key, const std::string& where, int depth,
                     View& out) {
  auto it = object.find(key);
  if (it == object.end()) return fail(where, std::string("missing ") + key);
  return read(*it, out, where + "." + key, depth + 1);
}

// An absent key keeps the value already in out. A value of another JSON type, null included, skips
// the search and gets the same failure as an unknown name.
template <class T>
Status enumField(const json& object, const char* key, const std::string& where,
                 std::initializer_list<std::pair<const char*, T>> names, T& out) {
  auto it = object.find(key);
  if (it == object.end()) return Status::success();
  if (it->is_string()) {
    for (const auto& [name, value] : names) {
      if (it->get_ref<const std::string&>() == name) {
        out = value;
        return Status::success();
      }
    }
  }
  return Status::failure(where + "." + key + ": not one of the known values");
}

// An optional field that is missing leaves out as it was, so callers put the default there before
// the call.
Status stringField(const json& object, const char* key, const std::string& where,
                   std::string& out, bool required) {
  auto it = object.find(key);
  if (it == object.end()) {
    return required ? Status::failure(where + ": missing " + key) : Status::success();
  }
  if (!it->is_string()) return Status::failure(where + "." + key + ": not a text");
  out = it->get<std::string>();
  return Status::success();
}

Status boolField(const json& object, const char* key, const std::string& where, bool& out) {
  auto it = object.find(key);
  if (it == object.end()) return Status::success();
  if (!it->is_boolean()) return Status::failure(where + "." + key + ": not a Boolean");
  out = it->get<bool>();
  return Status::success();
}

// Returns from the nearest enclosing function, and inside a lambda that is the lambda itself. This
// is why calls to readChildren and readContent are wrapped again in read. The do/while makes the
// macro a single statement that takes a semicolon.
#define MENSARO_TRY(expression)            \
  do {                                     \
    Status status_ = (expression);         \
    if (!status_) return status_;          \
  } while (false)

// Reads one node and, through the lambdas and child, everything below it. Each branch fills its
// own node struct, moves or copies it into view.content and then reads the children in the
// positions the writer uses.
Status Reader::read(const json& value, View& out, const std::string& where, int depth) {
  // The root has depth 0 and the limit itself is allowed, so with a limit of 200 the node at depth
  // 201 is the first refused. The test comes before any further descent, which bounds the
  // recursion.
  if (depth > kMaxViewDepth) return fail(where, "views nested too deeply");
  if (!value.is_object()) return fail(where, "not an object");
  auto typeIt = value.find("type");
  if (typeIt == value.end() || !typeIt->is_string()) return fail(where, "missing type");
  // A reference into value, not a copy; it holds because value is const and outlives this call.
  const std::string& type = typeIt->get_ref<const std::string&>();

  // Built aside and moved to out only at the end, so a failure part way down leaves out as it was.
  View view;
  MENSARO_TRY(stringField(value, "id", where, view.id, false));

  auto readChildren = [&]() -> Status {
    auto it = value.find("children");
    if (it == value.end()) return Status::success();
    if (!it->is_array()) return fail(where + ".children", "not a list");
    // Sized once before the loop, so each child is read straight into its final slot and no slot
    // moves while its subtree is being filled.
    view.children.resize(it->size());
    for (size_t i = 0; i < it->size(); ++i) {
      MENSARO_TRY(read((*it)[i], view.children[i],
                       where + ".children[" + std::to_string(i) + "]", depth + 1));
    }
    return Status::success();
  };
  // For nodes that wrap exactly one view: the content goes to children[0], where firstChild looks
  // for it when writing.
  auto readContent = [&]() -> Status {
    view.children.resize(1);
    return child(value, "content", where, depth, view.children[0]);
  };

  if (type == "vstack" || type == "lazyVStack" || type == "hstack") {
    node::Stack stack;
    stack.axis = type == "hstack" ? Axis::horizontal : Axis::vertical;
    stack.lazy = type == "lazyVStack";
    // The axis decides which alignment names are known: "top" is valid in an "hstack" but a
    // failure in a "vstack". Only the field for the chosen axis is set; the other keeps its
    // default.
    if (stack.axis == Axis::vertical) {
      MENSARO_TRY(enumField<HorizontalAlignment>(value, "alignment", where,
                                                 {{"leading", HorizontalAlignment::leading},
                                                  {"center", HorizontalAlignment::center},
                                                  {"trailing", HorizontalAlignment::trailing}},
                                                 stack.horizontal));
    } else {
      MENSARO_TRY(enumField<VerticalAlignment>(value, "alignment", where,
                                               {{"top", VerticalAlignment::top},
                                                {"center", VerticalAlignment::center},
                                                {"bottom", VerticalAlignment::bottom}},
                                               stack.vertical));
    }
    MENSARO_TRY(length(value, "spacing", where, stack.spacing, false));
    view.content = stack;
    MENSARO_TRY(readChildren());
  } else if (type == "zstack") {
    view.content = node::Layers{};
    MENSARO_TRY(readChildren());
  } else if (type == "firstThatFits") {
    view.content = node::FirstThatFits{};
    MENSARO_TRY(readChildren());
  } else if (type == "text") {
    node::Text text;
    MENSARO_TRY(stringField(value, "text", where, text.string, true));
    // Starting from the name of the default font lets a missing "font" pass through the same
    // lookup as a given one.
    std::string font = fontName(text.font);
    MENSARO_TRY(stringField(value, "font", where, font, false));
    auto parsed = fontFromName(font);
    if (!parsed) return fail(where + ".font", "unknown font \"" + font + "\"");
    text.font = *parsed;
    MENSARO_TRY(boolField(value, "bold", where, text.bold));
    view.content = std::move(text);
  } else if (type == "image") {
    node::Image image;
    MENSARO_TRY(stringField(value, "name", where, image.name, true));
    // The length helper fills an optional, but the node holds a plain number, so a missing or null
    // width becomes 0.
    std::optional<double> width;
    MENSARO_TRY(length(value, "width", where, width, false));
    image.width = width.value_or(0);
    view.content = std::move(image);
  } else if (type == "symbol") {
    node::SymbolImage symbol;
    MENSARO_TRY(stringField(value, "name", where, symbol.name, true));
    std::string font = fontName(symbol.font);
    MENSARO_TRY(stringField(value, "font", where, font, false));
    auto parsed = fontFromName(font);
    if (!parsed) return fail(where + ".font", "unknown font \"" + font + "\"");
    symbol.font = *parsed;
    view.content = std::move(symbol);
  } else if (type == "button") {
    node::Button button;
    // The intent has its own reader, which is given the longer path so that its failures can point
    // to the same place in the tree.
    auto intent = value.find("intent");
    if (intent == value.end()) return fail(where, "missing intent");
    MENSARO_TRY(appintents::intentFromJsonValue(*intent, button.intent, where + ".intent"));
    view.content = std::move(button);
    view.children.resize(1);
    MENSARO_TRY(child(value, "label", where, depth, view.children[0]));
  } else if (type == "spacer") {
    std::optional<double> minLength;
    MENSARO_TRY(length(value, "minLength", where, minLength, false));
    view.content = node::Spacer{minLength.value_or(0)};
  } else if (type == "color") {
    node::Fill fill;
    MENSARO_TRY(color(value, where, fill.color));
    view.content = fill;
  } else if (type == "padding") {
    node::Padding padding;
    auto edges = value.find("edges");
    if (edges != value.end()) {
      if (edges->is_string()) {
        const auto& name = edges->get_ref<const std::string&>();
        if (name == "all") padding.edges = EdgeSet::all();
        else if (name == "horizontal") padding.edges = EdgeSet::horizontal();
        else if (name == "vertical") padding.edges = EdgeSet::vertical();
        else return fail(where + ".edges", "unknown edges \"" + name + "\"");
      } else if (edges->is_array()) {
        // A list names exactly the edges wanted, so the default set is cleared first. ["top",
        // "leading"] sets those two alone, and repeating a name changes nothing.
        padding.edges = {false, false, false, false};
        for (const auto& edge : *edges) {
          // An entry that is not a text becomes an empty name, matches none of the four and fails
          // as an unknown edge. The shorthands "all", "horizontal" and "vertical" are refused here
          // as well; they count only as a plain text.
          const std::string name = edge.is_string() ? edge.get<std::string>() : "";
          if (name == "top") padding.edges.top = true;
          else if (name == "leading") padding.edges.leading = true;
          else if (name == "bottom") padding.edges.bottom = true;
          else if (name == "trailing") padding.edges.trailing = true;
          else return fail(where + ".edges", "unknown edge");
        }
      } else {
        return fail(where + ".edges", "not a text or list");
      }
    }
    MENSARO_TRY(length(value, "amount", where, padding.amount, false));
    view.content = padding;
    MENSARO_TRY(readContent());
  } else if (type == "background") {
    view.content = node::Background{};
    // The order is fixed: content in children[0], background in children[1]. viewToJsonValue reads
    // the same positions, so swapping them in one place would exchange the two views.
    view.children.resize(2);
    MENSARO_TRY(child(value, "content", where, depth, view.children[0]));
    MENSARO_TRY(child(value, "background", where, depth, view.children[1]));
  } else if (type == "ignoresSafeArea") {
    view.content = node::IgnoresSafeArea{};
    MENSARO_TRY(readContent());
  } else if (type == "containerBackground") {
    node::ContainerBackground background;
    MENSARO_TRY(color(value, where, background.color));
    view.content = background;
    MENSARO_TRY(readContent());
  } else if (type == "frame") {
    node::Frame frame;
    MENSARO_TRY(length(value, "width", where, frame.width, false));
    MENSARO_TRY(length(value, "height", where, frame.height, false));
    // Only the maximums may be "infinity"; a fixed width or height has to be a finite number.
    MENSARO_TRY(length(value, "maxWidth", where, frame.maxWidth, true));
    MENSARO_TRY(length(value, "maxHeight", where, frame.maxHeight, true));
    view.content = frame;
    MENSARO_TRY(readContent());
  } else if (type == "fixedSize") {
    node::FixedSize fixed;
    MENSARO_TRY(boolField(value, "horizontal", where, fixed.horizontal));
    MENSARO_TRY(boolField(value, "vertical", where, fixed.vertical));
    view.content = fixed;
    MENSARO_TRY(readContent());
  } else if (type == "empty") {
    view.content = node::Empty{};
  } else {
    return fail(where, "unknown view type \"" + type + "\"");
  }
  out = std::move(view);
  return Status::success();
}

}  // namespace

// Recurses through childrenValue and firstChild, so a call on the root writes the whole tree.
json viewToJsonValue(const View& view) {
  json out = std::visit(
      [&](const auto& n) -> json {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Empty>) {
          return {{"type", "empty"}};
        } else if constexpr (std::is_same_v<T, node::Stack>) {
          // The axis is tested before lazy, so a horizontal stack is an "hstack" whatever lazy
          // holds, and the alignment written is the one belonging to that axis.
          json o{{"type", n.axis == Axis::horizontal ? "hstack" : n.lazy ? "lazyVStack" : "vstack"},
                 {"alignment", n.axis == Axis::horizontal ? alignmentName(n.vertical)
                                                          : alignmentName(n.horizontal)},
                 {"children", childrenValue(view.children)}};
          // An unset spacing is left out rather than written as a number, so it reads back as
          // unset and not as 0.
          if (n.spacing) o["spacing"] = *n.spacing;
          return o;
        } else if constexpr (std::is_same_v<T, node::Layers>) {
          return {{"type", "zstack"}, {"children", childrenValue(view.children)}};
        } else if constexpr (std::is_same_v<T, node::FirstThatFits>) {
          return {{"type", "firstThatFits"}, {"children", childrenValue(view.children)}};
        } else if constexpr (std::is_same_v<T, node::Text>) {
          return {{"type", "text"}, {"text", n.string}, {"font", fontName(n.font)}, {"bold", n.bold}};
        } else if constexpr (std::is_same_v<T, node::Image>) {
          return {{"type", "image"}, {"name", n.name}, {"width", n.width}};
        } else if constexpr (std::is_same_v<T, node::SymbolImage>) {
          return {{"type", "symbol"}, {"name", n.name}, {"font", fontName(n.font)}};
        } else if constexpr (std::is_same_v<T, node::Button>) {
          return {{"type", "button"},
                  {"intent", appintents::intentToJsonValue(n.intent)},
                  {"label", firstChild(view)}};
        } else if constexpr (std::is_same_v<T, node::Spacer>) {
          return {{"type", "spacer"}, {"minLength", n.minLength}};
        } else if constexpr (std::is_same_v<T, node::Fill>) {
          return {{"type", "color"}, {"color", colorValue(n.color)}};
        } else if constexpr (std::is_same_v<T, node::Padding>) {
          json o{{"type", "padding"}, {"edges", edgesValue(n.edges)}, {"content", firstChild(view)}};
          if (n.amount) o["amount"] = *n.amount;
          return o;
        } else if constexpr (std::is_same_v<T, node::Background>) {
          // Either child may be absent: a view with no second child still gets a "background" key,
          // holding an "empty" node, because the reader requires both.
          return {{"type", "background"},
                  {"content", firstChild(view)},
                  {"background", view.children.size() > 1 ? viewToJsonValue(view.children[1])
                                                          : json{{"type", "empty"}}}};
        } else if constexpr (std::is_same_v<T, node::IgnoresSafeArea>) {
          return {{"type", "ignoresSafeArea"}, {"content", firstChild(view)}};
        } else if constexpr (std::is_same_v<T, node::ContainerBackground>) {
          return {{"type", "containerBackground"},
                  {"color", colorValue(n.color)},
                  {"content", firstChild(view)}};
        } else if constexpr (std::is_same_v<T, node::Frame>) {
          json o{{"type", "frame"}, {"content", firstChild(view)}};
          if (n.width) o["width"] = *n.width;
          if (n.height) o["height"] = *n.height;
          if (n.maxWidth) o["maxWidth"] = lengthValue(*n.maxWidth);
          if (n.maxHeight) o["maxHeight"] = lengthValue(*n.maxHeight);
          return o;
        } else {
          // The last case is checked at compile time: a node type added to the variant without a
          // case of its own lands here and stops the build. Reader::read has no such check, so its
          // branch must be added by hand.
          static_assert(std::is_same_v<T, node::FixedSize>);
          return {{"type", "fixedSize"},
                  {"horizontal", n.horizontal},
                  {"vertical", n.vertical},
                  {"content", firstChild(view)}};
        }
      },
      view.content);
  // Added after the visit because any kind of node may carry an id. An empty id is left out, and
  // the reader gives an empty id for a missing key.
  if (!view.id.empty()) out["id"] = view.id;
  return out;
}

// The where text becomes the root of the paths in failures, so a caller reading a view out of a
// larger document can name its place there.
Status viewFromJsonValue(const json& value, View& out, std::string_view where) {
  Reader reader;
  View view;
  MENSARO_TRY(reader.read(value, view, std::string(where), 0));
  out = std::move(view);
  return Status::success();
}

// An indent of -1 gives one line without spaces. The replace handler turns invalid UTF-8 into the
// replacement character, where the default handler would throw.
std::string viewToJson(const View& view) {
  return viewToJsonValue(view).dump(-1, ' ', false, json::error_handler_t::replace);
}

// With exceptions off, a syntax error comes back as a discarded value, which has to be tested
// before the value is used.
Status viewFromJson(std::string_view text, View& out) {
  json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Status::failure("view: malformed JSON");
  return viewFromJsonValue(parsed, out);
}

}  // namespace mensaro::ui
