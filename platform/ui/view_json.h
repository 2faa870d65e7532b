#pragma once
// The JSON form of a view tree: what an extension sends the host. Each node is
// an object with a "type" ("vstack", "hstack", "lazyVStack", "zstack", "text",
// "image", "symbol", "button", "spacer", "color", "padding", "background",
// "ignoresSafeArea", "containerBackground", "frame", "fixedSize", "empty"),
// its fields, an optional "id", and its children under "children" (stacks),
// "label" (button) or "content" (modifiers; a background also has
// "background"). Lengths are points; "maxWidth"/"maxHeight" may be "infinity".
//
// Reading never trusts the text: malformed JSON, an unknown view type, a
// missing or mistyped field, a length that is negative or not finite, or a
// tree nested deeper than kMaxViewDepth gives a failure naming the place
// ("view.children[1].content: unknown view type \"slider\""), never a crash.
// Values; any thread.

#include "platform/foundation/status.h"
#include "platform/ui/view.h"

#include <string>
#include <string_view>

namespace mensaro::ui {

inline constexpr int kMaxViewDepth = 200;

std::string viewToJson(const View& view);  // compact
foundation::Status viewFromJson(std::string_view json, View& out);  // out unchanged on failure

}  // namespace mensaro::ui
