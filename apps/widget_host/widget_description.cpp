/*
 * Turns a laid-out widget into the JSON the page needs: the alternative text, the canvas size and
 * the place of each arrow found. One recursive walk splits the layout tree into rows, a second
 * gathers the words of a row, and the rows are then joined into one string. Nothing is kept
 * between calls.
 */
#include "apps/widget_host/widget_description.h"

#include "platform/render/hit_test.h"

namespace mensaro::widget_host {
namespace {

// A text as the alternative reads it: at most 300 bytes, cut between characters.
std::string shortened(const std::string& text) {
  constexpr size_t kLimit = 300;
  if (text.size() <= kLimit) return text;
  size_t end = kLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "…";
}

// One row's words: an icon names what follows it.
void collectRow(const ui::LayoutNode& node, std::string& row) {
  // Words are joined by one space, except after an icon, whose ": " already ends the row. An image
  // "lunch_dark" followed by the text "Soup" gives "lunch: Soup".
  const ui::View& view = *node.view;
  auto add = [&](const std::string& word) {
    if (word.empty()) return;
    if (!row.empty() && !row.ends_with(": ")) row += ' ';
    row += word;
  };
  if (const auto* text = view.as<ui::node::Text>()) {
    add(shortened(text->string));
  } else if (const auto* image = view.as<ui::node::Image>()) {
    std::string name = image->name;
    if (name.ends_with("_dark")) name.resize(name.size() - 5);
    add(name + ":");
    row += ' ';
  }
  for (const auto& child : node.children) collectRow(child, row);
}

// Rows are the horizontal stacks (and texts outside them), in drawing order.
void collectRows(const ui::LayoutNode& node, std::vector<std::string>& rows) {
  const ui::View& view = *node.view;
  const auto* stack = view.as<ui::node::Stack>();
  const bool row = (stack && stack->axis == ui::Axis::horizontal) || view.is<ui::node::Text>();
  if (row) {
    std::string words;
    // An icon with nothing after it leaves "name: "; the space and then the colon are cut, so just
    // the name remains.
    collectRow(node, words);
    while (words.ends_with(' ')) words.pop_back();
    if (words.ends_with(':')) words.pop_back();
    if (!words.empty()) rows.push_back(std::move(words));
    // The row has already taken in its whole subtree, so going on into the children would list
    // their texts twice.
    return;
  }
  for (const auto& child : node.children) collectRows(child, rows);
}

}  // namespace

std::string altText(const ui::Layout& layout) {
  std::vector<std::string> rows;
  collectRows(layout.root(), rows);
  std::string out;
  for (const auto& row : rows) out += (out.empty() ? "" : "; ") + row;
  return out;
}

nlohmann::ordered_json describeWidget(const ui::Layout& layout, const std::string& widget) {
  const std::string unit = widget == "cart" ? "page" : "day";
  nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
  for (const bool next : {false, true}) {
    // Both arrows are looked up by the same argument name, "next"; its value tells them apart,
    // false for "prev". An arrow the view does not show is left out of the array.
    const auto target = ui::findButton(layout, "next", next);
    if (!target) continue;
    nlohmann::ordered_json button;
    button["button"] = next ? "next" : "prev";
    button["label"] = (next ? "Next " : "Previous ") + unit;
    button["x"] = target->frame.x;
    button["y"] = target->frame.y;
    button["width"] = target->frame.width;
    button["height"] = target->frame.height;
    buttons.push_back(std::move(button));
  }
  nlohmann::ordered_json out;
  out["alt"] = altText(layout);
  out["width"] = layout.canvas().width;
  out["height"] = layout.canvas().height;
  out["buttons"] = std::move(buttons);
  return out;
}

}  // namespace mensaro::widget_host
