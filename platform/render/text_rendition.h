#pragma once
// A laid-out widget as plain text for terminals: one line per row of the
// layout (items whose frames overlap vertically), items left to right at
// about the column where they sit in the widget. Texts appear as they are
// (line breaks as spaces), the arrow symbols as "◀" and "▶", image assets as
// their name in brackets without the "_dark" suffix ("[breakfast]"). Colours
// and spacers show nothing. Pure; any thread.

#include "platform/render/layout.h"

#include <string>

namespace mensaro::ui {

struct TextRenditionOptions {
  int columns = 0;     // characters across the widget; 0: one per 8.5 points
  bool boxed = false;  // draw a border around the widget
};

// Lines end with "\n"; trailing blanks are trimmed unless boxed.
std::string renderText(const Layout& layout, const TextRenditionOptions& options = {});

}  // namespace mensaro::ui
