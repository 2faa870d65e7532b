#pragma once
// Internal to the ui library: the one way texts are set with pango, shared by
// the measurer and the renderers so that what layout measured is what gets
// drawn (DejaVu Sans at the style's point size, word-then-character wrapping,
// no hinting of metrics, so sizes do not depend on the drawing scale).

#include "platform/render/measure.h"

#include <pango/pangocairo.h>

#include <string_view>

namespace mensaro::ui::internal {

inline constexpr const char* kFontFamily = "DejaVu Sans";

// No widget shows more characters of one text than this: the largest widget
// (338 x 354 points) holds about 2600 of the narrowest glyphs at the smallest
// size (3.3 points wide, 14-point lines). Shaping a longer text would only
// cost time (seconds for a few megabytes) for lines that are never drawn.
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

// A new context with the project's font options; the caller unrefs it.
PangoContext* newTextContext();
// Sets the shown part of `text` (invalid UTF-8 replaced) in `style` on `layout`, wrapped at
// maxWidth (kInfinity: no wrapping) and cut to maxLines with an ellipsis
// (0: all lines).
void setText(PangoLayout* layout, std::string_view text, TextStyle style, double maxWidth,
             int maxLines = 0);

}  // namespace mensaro::ui::internal
