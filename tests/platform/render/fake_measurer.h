#pragma once
// Deterministic measurers for layout tests: every character is half the point
// size wide, a line is 1.25 × the point size tall, words wrap greedily (a word
// wider than the line breaks between characters). Counts its calls.

#include "platform/render/measure.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace mensaro::ui::testing {

class FakeTextMeasurer : public TextMeasurer {
 public:
  int calls = 0;

  TextMetrics measure(std::string_view text, TextStyle style, double maxWidth) override {
    ++calls;
    const double charWidth = pointSize(style.font) / 2;
    const double lineHeight = pointSize(style.font) * 1.25;
    const size_t perLine =
        std::isinf(maxWidth) ? SIZE_MAX : std::max<size_t>(1, static_cast<size_t>(maxWidth / charWidth + 1e-9));
    std::vector<size_t> lines;  // characters per line
    size_t current = 0;
    bool lineHasWord = false;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      size_t word = end - start;
      while (word > 0 || !lineHasWord) {
        const size_t needed = lineHasWord ? current + 1 + word : word;
        if (needed <= perLine) {
          current = needed;
          lineHasWord = true;
          word = 0;
          break;
        }
        if (lineHasWord) {
          lines.push_back(current);
          current = 0;
          lineHasWord = false;
        } else {  // a word longer than a line
          lines.push_back(perLine);
          word -= perLine;
        }
      }
      start = end + 1;
    }
    lines.push_back(current);
    size_t widest = 0;
    for (size_t n : lines) widest = std::max(widest, n);
    return {static_cast<double>(widest) * charWidth, lineHeight * static_cast<double>(lines.size()),
            lineHeight, static_cast<int>(lines.size())};
  }
};

class FakeImageSizer : public ImageSizer {
 public:
  std::map<std::string, Size> sizes{{"breakfast", {48, 48}}, {"tall", {10, 20}}};
  std::optional<Size> intrinsicSize(const std::string& name) const override {
    auto it = sizes.find(name);
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace mensaro::ui::testing
