#pragma once
// Internal to the ui library: the one way texts are set with pango, shared by
// the measurer and the renderers so that what layout measured is what gets
// drawn (DejaVu Sans at the style's point size, word-then-character wrapping,
// no hinting of metrics, so sizes do not depend on the drawing scale).

#include "platform/render/measure.h"
#include "platform/ui/view.h"

#include <pango/pangocairo.h>

#include <string_view>

namespace mensaro::ui::internal {

inline constexpr const char* kFontFamily = "DejaVu Sans";

// A new context with the project's font options; the caller unrefs it.
PangoContext* newTextContext();
// Sets the shown part of `text` (invalid UTF-8 replaced) in `style` on `layout`, wrapped at
// maxWidth (kInfinity: no wrapping) and cut to maxLines with an ellipsis
// (0: all lines).
void setText(PangoLayout* layout, std::string_view text, TextStyle style, double maxWidth,
             int maxLines = 0);

}  // namespace mensaro::ui::internal
