#pragma once
// What the live page says about a widget besides its picture: a text
// alternative for people who cannot see the image (alt text), and the
// widget's arrow buttons with their places, so the page can lay real,
// labelled, keyboard-usable buttons over the drawn arrows.
//
// Pure functions of a laid-out widget; any thread.

#include "platform/render/layout.h"

#include <nlohmann/json.hpp>

#include <string>

namespace mensaro::widget_host {

// The widget's texts in reading order: icons name their row ("breakfast:
// Pancakes"), rows are separated by "; ". Names like "_dark" icon variants
// read as their plain names.
std::string altText(const ui::Layout& layout);

// {"alt":…, "width":W, "height":H,
//  "buttons":[{"button":"prev"|"next","label":…,"x":…,"y":…,"width":…,"height":…}]}
// in points; `widget` ("day", "cart") chooses the labels ("Previous day",
// "Next page", …).
nlohmann::ordered_json describeWidget(const ui::Layout& layout, const std::string& widget);

}  // namespace mensaro::widget_host
