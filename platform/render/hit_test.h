#pragma once
// Taps on a laid-out widget: which button lies under a point, and where the
// button is that carries a given intent parameter (so a host can turn "tap
// next" into a tap on the rendered arrow). Only buttons that survived layout
// count, and only their part inside the widget. Pure functions; any thread.

#include "platform/appintents/intent_value.h"
#include "platform/render/layout.h"

#include <optional>
#include <string_view>
#include <vector>

namespace mensaro::ui {

struct ButtonTarget {
  appintents::IntentValue intent;
  Rect frame;  // the visible part, in points
};

// Buttons in drawing order.
std::vector<ButtonTarget> buttons(const Layout& layout);

// The intent of the topmost button under `point`, none when no button is there.
std::optional<appintents::IntentValue> hitTest(const Layout& layout, Point point);

// The first button whose intent has `parameter` set to `value`
// (and, when `type` is not empty, is of that type).
std::optional<ButtonTarget> findButton(const Layout& layout, std::string_view parameter, bool value,
                                       std::string_view type = {});

}  // namespace mensaro::ui
