#pragma once
// The real TextMeasurer: sets texts with pango exactly as the renderers draw
// them. One measurer per thread (it owns a pango context).

#include "platform/render/measure.h"

#include <memory>

namespace mensaro::ui {

class PangoTextMeasurer : public TextMeasurer {
 public:
  PangoTextMeasurer();
  ~PangoTextMeasurer() override;
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  TextMetrics measure(std::string_view text, TextStyle style, double maxWidth) override;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace mensaro::ui
