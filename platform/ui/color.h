#pragma once
// Colours of the view tree: sRGB components and opacity, each 0…1, and the
// hex-text parser both widgets use for their page backgrounds. Values; any
// thread.

#include <string_view>

namespace mensaro::ui {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;

  static Color rgb255(int red, int green, int blue, int alpha = 255) {
    return {red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0};
  }
  bool operator==(const Color&) const = default;
};

// Colour from a 3-, 6- or 8-digit hex text ("#FFFBF8", "FB8", "80FF0000"):
//  1. every character that is not a letter or digit (Unicode) is trimmed from
//     both ends;
//  2. the trimmed text is scanned as a hexadecimal unsigned 64-bit number v,
//     an optional 0x prefix allowed, stopping at the first character that is
//     not a hex digit (v is 0 when nothing scans; a number too large for 64
//     bits saturates);
//  3. by the trimmed text's length in characters: 3 → RGB from 4-bit digits
//     (×17), alpha 255; 6 → RRGGBB, alpha 255; 8 → AARRGGBB; any other length
//     → alpha 1, red 1, green 1, blue 0;
//  4. each channel and the opacity are divided by 255.
Color colorFromHex(std::string_view hex);

}  // namespace mensaro::ui
