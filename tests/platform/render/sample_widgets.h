/*
 * Turns plain data into view trees: a colour scheme and lists of texts go in, and a View with its
 * container background set comes out. Both widget builders collect their rows in a vector, move it
 * into a vertical stack and lay that over a colour layer that ignores the safe area. The same
 * colour serves as layer and as container background. Nothing is kept between calls, so equal
 * arguments describe the same tree.
 */
#pragma once
// Widget-shaped view trees for rendering tests: the header with two arrow
// buttons, meal rows with icons, a bold title and wrapped rows, in the
// shapes the widgets use.

#include "platform/ui/environment.h"
#include "platform/ui/view.h"

#include <string>
#include <vector>

namespace mensaro::ui::testing {

// Both buttons carry the same intent and differ in one Boolean, next, which gives the direction.
// The two spacers share the free width and so hold the date between the arrows.
inline View arrowHeader(const std::string& intent, const std::string& date) {
  return hStack({button(systemImage(kBackwardArrowSymbol), {intent, {{"next", false}}}), spacer(),
                 text(date), spacer(),
                 button(systemImage(kForwardArrowSymbol), {intent, {{"next", true}}})});
}

inline std::string iconName(const std::string& base, ColorScheme scheme) {
  return scheme == ColorScheme::dark ? base + "_dark" : base;
}

// Needs at least three meals, because both branches read meals[0] to meals[2] without a check.
// Snacks may be empty, and the medium shape leaves them out.
inline View dayWidget(WidgetFamily family, ColorScheme scheme, const std::vector<std::string>& meals,
                      const std::vector<std::string>& snacks) {
  const Color background = colorFromHex(scheme == ColorScheme::dark ? "#222222" : "#FFFBF8");
  const char* icons[] = {"breakfast", "lunch", "dinner"};
  std::vector<View> rows;
  if (family == WidgetFamily::medium) {
    rows.push_back(arrowHeader("MediumSwitchDayIntent", "Tue, Mar 5").padding(4));
    for (size_t i = 0; i < 3; ++i) {
      rows.push_back(hStack({image(iconName(icons[i], scheme), 24), spacer(),
                             text(meals[i], Font::caption), spacer()})
                         .padding(EdgeSet::horizontal(), 4));
    }
  } else {
    const double width = scheme == ColorScheme::dark ? 24 : 30;
    auto row = [&](const std::string& icon, const std::string& label) {
      return hStack({image(iconName(icon, scheme), width), spacer(),
                     text(label).fixedSize(false, true), spacer()})
          .padding(EdgeSet::horizontal());
    };
    rows.push_back(arrowHeader("LargeSwitchDayIntent", "Tue, Mar 5").padding());
    rows.push_back(hStack({spacer(), text("Menu", Font::title2, true), spacer()}).padding());
    for (size_t i = 0; i < 3; ++i) {
      rows.push_back(row(icons[i], meals[i]));
      // The snack rows go in after the second meal: with two snacks the order is breakfast, lunch,
      // snack, snack, dinner. Each row takes the snack's text as its identity.
      for (const auto& s : forEach(snacks, [](const std::string& s) { return s; },
                                   [&](const std::string& s) { return row("snack", s); })) {
        if (i == 1) rows.push_back(s);
      }
    }
  }
  // Takes up the height that is left, so the rows stay at the top.
  rows.push_back(spacer());
  return zStack({colorView(background).ignoresSafeArea(), vStack(std::move(rows))})
      .containerBackground(background);
}

inline View shoppingWidget(ColorScheme scheme, const std::vector<std::string>& items, bool prev,
                           bool next) {
  const Color background = colorFromHex(scheme == ColorScheme::dark ? "#222222" : "#FFFBF8");
  std::vector<View> rows;
  for (const auto& item : items) {
    rows.push_back(hStack({text(item, Font::footnote).fixedSize(false, true), spacer()})
                       .padding(EdgeSet::horizontal()));
  }
  std::vector<View> arrows;
  if (prev) arrows.push_back(button(systemImage(kBackwardArrowSymbol), {"ShoppingScrollIntent", {{"next", false}}}));
  // Added with or without arrows: a lone forward arrow still sits at the right edge and a lone
  // backward arrow at the left.
  arrows.push_back(spacer());
  if (next) arrows.push_back(button(systemImage(kForwardArrowSymbol), {"ShoppingScrollIntent", {{"next", true}}}));
  return vStack({zStack({
                     vStack({colorView(background)}).ignoresSafeArea(),
                     vStack({hStack({spacer(), text("Shopping list", Font::title2, true), spacer()}).padding(4),
                             vStack(std::move(rows)), spacer(), hStack(std::move(arrows)).padding()}),
                 })})
      .containerBackground(background);
}

}  // namespace mensaro::ui::testing
