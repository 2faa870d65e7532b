/*
 * Turns a laid-out widget into lines of text. renderText collects the nodes that have a text form,
 * sorts them by top edge, groups them into rows and places each row's items on a character grid as
 * wide as the canvas. Widths count code points, so the padding and the optional border line up
 * even when symbols take several bytes.
 */
#include "platform/render/text_rendition.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mensaro::ui {
namespace {

struct Item {
  Rect frame;
  std::string text;
};

// Characters a terminal shows: UTF-8 sequences, not bytes.
size_t displayLength(const std::string& text) {
  // Continuation bytes look like 10xxxxxx and are skipped, so "◀", three bytes long, counts as 1.
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::string itemText(const View& view) {
  if (const auto* text = view.as<node::Text>()) {
    std::string flat = text->string;
    for (char& c : flat) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return flat;
  }
  if (const auto* symbol = view.as<node::SymbolImage>()) {
    if (symbol->name == kBackwardArrowSymbol) return "◀";
    if (symbol->name == kForwardArrowSymbol) return "▶";
    return "[" + symbol->name + "]";
  }
  if (const auto* image = view.as<node::Image>()) {
    std::string name = image->name;
    const std::string dark = "_dark";
    // The strict size test keeps a name that is just "_dark" whole and stops the subtraction from
    // wrapping on shorter names.
    if (name.size() > dark.size() && name.compare(name.size() - dark.size(), dark.size(), dark) == 0) {
      name.resize(name.size() - dark.size());
    }
    return "[" + name + "]";
  }
  // Other nodes give an empty string, which renderText takes as nothing to show.
  return {};
}

std::string repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace

std::string renderText(const Layout& layout, const TextRenditionOptions& options) {
  const Size canvas = layout.canvas();
  // Without a column count, a canvas 338 points wide gets lround(39.76) = 40 columns of 8.45
  // points.
  const int columns = options.columns > 0
                          ? options.columns
                          : std::max(1, static_cast<int>(std::lround(canvas.width / 8.5)));
  const double columnWidth = canvas.width / columns;

  std::vector<Item> items;
  forEachNode(layout.root(), [&](const LayoutNode& node) {
    std::string text = itemText(*node.view);
    if (!text.empty()) items.push_back({node.frame, std::move(text)});
  });
  // Grouping needs items from top to bottom; the stable sort keeps visiting order for equal tops.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.frame.minY() < b.frame.minY();
  });

  // Rows: items overlapping vertically (by more than a point) with the row so far.
  std::vector<std::vector<Item>> rows;
  double rowBottom = 0;
  for (Item& item : items) {
    // With a row bottom of 20, an item starting at 18 joins the row and one at 19.5 opens a new
    // one. A joining item can push the bottom down, so overlap chains through a row.
    if (rows.empty() || item.frame.minY() >= rowBottom - 1) {
      rows.emplace_back();
      rowBottom = item.frame.maxY();
    } else {
      rowBottom = std::max(rowBottom, item.frame.maxY());
    }
    rows.back().push_back(std::move(item));
  }

  std::vector<std::string> lines;
  size_t widest = static_cast<size_t>(columns);
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const Item& a, const Item& b) { return a.frame.minX() < b.frame.minX(); });
    std::string line;
    size_t cursor = 0;
    for (const Item& item : row) {
      const size_t length = displayLength(item.text);
      // Centres the text on its frame: a centre at 169 points with 8.45-point columns is column
      // 20, so 4 characters start at 18.
      const double centre = item.frame.center().x / columnWidth - static_cast<double>(length) / 2;
      size_t column = static_cast<size_t>(std::max(0.0, std::round(centre)));
      column = std::min(column, static_cast<size_t>(columns) > length ? columns - length : 0);
      // Keeps a blank between neighbours and column at or above cursor, so the unsigned
      // subtraction below can't wrap. Crowded items are pushed right, even past the last column.
      const size_t earliest = cursor == 0 ? 0 : cursor + 1;
      column = std::max(column, earliest);
      line += std::string(column - cursor, ' ');
      line += item.text;
      cursor = column + length;
    }
    // An overfull row widens the whole box, so the padding count below never goes negative.
    widest = std::max(widest, cursor);
    lines.push_back(std::move(line));
  }

  std::string out;
  if (!options.boxed) {
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }
  out += "┌" + repeat("─", widest) + "┐\n";
  for (const std::string& line : lines) {
    out += "│" + line + std::string(widest - displayLength(line), ' ') + "│\n";
  }
  out += "└" + repeat("─", widest) + "┘\n";
  return out;
}

}  // namespace mensaro::ui
