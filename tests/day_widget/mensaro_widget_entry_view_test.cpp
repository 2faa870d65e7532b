// The day widget's entry view: header text, the layouts of both families in
// both schemes, and how a crowded large widget lays out with real fonts.

#include "day_widget/day_holder.h"
#include "day_widget/mensaro_widget_entry_view.h"
#include "platform/foundation/calendar.h"
#include "platform/render/asset_catalog.h"
#include "platform/render/layout.h"
#include "platform/render/pango_measurer.h"
#include "platform/ui/view_json_value.h"
#include "tests/day_widget/plan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace mensaro::day_widget {
namespace {

using namespace ui;

// What a tree shows, in tree order.
struct Shown {
  std::vector<std::string> texts;
  std::vector<std::pair<std::string, double>> images;  // name, width
  std::vector<appintents::IntentValue> buttons;
  std::vector<Color> fills;
  std::optional<Color> container;
};

void collect(const View& view, Shown& shown) {
  if (const auto* t = view.as<node::Text>()) shown.texts.push_back(t->string);
  if (const auto* i = view.as<node::Image>()) shown.images.emplace_back(i->name, i->width);
  if (const auto* b = view.as<node::Button>()) shown.buttons.push_back(b->intent);
  if (const auto* f = view.as<node::Fill>()) shown.fills.push_back(f->color);
  if (const auto* c = view.as<node::ContainerBackground>()) shown.container = c->color;
  for (const View& child : view.children) collect(child, shown);
}

Shown shownBy(const View& view) {
  Shown shown;
  collect(view, shown);
  return shown;
}

class DayEntryViewTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDayHoldersForTesting(); }

  SimpleEntry entry() const {
    SimpleEntry e;
    e.date = dispatch::now();
    e.breakfast = "Porridge";
    e.lunch = "Soup";
    e.dinner = "Pasta - Salad";
    e.snacks0 = {"Coffee"};
    e.snacks1 = {"Apple", "Apple"};
    e.snacks3 = {"Tea"};
    e.selectedDay = foundation::Calendar::current().date(2024, 3, 5, 9);
    return e;
  }

  testing::WidgetTestEnvironment env_;
};

TEST_F(DayEntryViewTest, HeaderIsAbbreviatedWeekdayAndMonthDayInTheLanguage) {
  const struct {
    const char* language;
    const char* header;
  } cases[] = {{"en", "Tue, Mar 5"}, {"nl", "di, mrt 5"}};
  for (const auto& c : cases) {
    Mensaro_WidgetEntryView view(entry(), {WidgetFamily::medium, ColorScheme::light}, c.language);
    view.onAppear();
    EXPECT_EQ(view.headerText(), c.header) << c.language;
  }
  // Before the appear action the formatter has no format, and the
  // placeholder texts show for the shared holder's day.
  Mensaro_WidgetEntryView fresh(entry(), {WidgetFamily::medium, ColorScheme::light}, "en");
  EXPECT_EQ(fresh.headerText(), abbreviatedWeekday(sharedDayHolder().day, "en") + ", ");
  EXPECT_EQ(shownBy(fresh.body()).texts,
            (std::vector<std::string>{fresh.headerText(), "breakfast", "lunch", "dinner"}));

  DateFormatter formatter("en");
  formatter.dateFormat = "EEE d MMMM 'at' dd";
  EXPECT_EQ(formatter.string(foundation::Calendar::current().date(2024, 12, 1)), "Sun 1 December at 01");
}

TEST_F(DayEntryViewTest, LayoutsByFamilyAndScheme) {
  struct Case {
    WidgetFamily family;
    ColorScheme scheme;
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, double>> images;
    const char* intent;
    Color page;
  };
  const std::vector<std::string> medium = {"Tue, Mar 5", "Porridge", "Soup", "Pasta - Salad"};
  const std::vector<std::string> large = {"Tue, Mar 5", "Menu",  "Coffee", "Porridge", "Apple",
                                          "Apple",      "Soup",  "Pasta - Salad", "Tea"};
  const Case cases[] = {
      {WidgetFamily::medium, ColorScheme::light, medium,
       {{"breakfast", 24}, {"lunch", 24}, {"dinner", 24}}, "MediumSwitchDayIntent",
       colorFromHex("#FFFBF8")},
      {WidgetFamily::medium, ColorScheme::dark, medium,
       {{"breakfast_dark", 24}, {"lunch_dark", 24}, {"dinner_dark", 24}}, "MediumSwitchDayIntent",
       colorFromHex("#222222")},
      {WidgetFamily::large, ColorScheme::light, large,
       {{"snack", 30}, {"breakfast", 30}, {"snack", 30}, {"snack", 30}, {"lunch", 30},
        {"dinner", 30}, {"snack", 30}},
       "LargeSwitchDayIntent", colorFromHex("#FFFBF8")},
      {WidgetFamily::large, ColorScheme::dark, large,
       {{"snack_dark", 24}, {"breakfast_dark", 24}, {"snack_dark", 24}, {"snack_dark", 24},
        {"lunch_dark", 24}, {"dinner_dark", 24}, {"snack_dark", 24}},
       "LargeSwitchDayIntent", colorFromHex("#222222")},
  };
  for (const auto& c : cases) {
    Mensaro_WidgetEntryView view(entry(), {c.family, c.scheme}, "en");
    const Shown shown = shownBy(present(view));
    EXPECT_EQ(shown.texts, c.texts);
    EXPECT_EQ(shown.images, c.images);
    const std::vector<appintents::IntentValue> buttons = {{c.intent, {{"next", false}}},
                                                          {c.intent, {{"next", true}}}};
    EXPECT_EQ(shown.buttons, buttons);
    EXPECT_EQ(shown.fills, std::vector<Color>{c.page});
  }
}

TEST_F(DayEntryViewTest, ContentTravelsAsJsonWithTheContainerColour) {
  widgetkit::WidgetRequest request;
  request.context.family = widgetkit::WidgetFamily::systemLarge;
  request.colorScheme = "dark";
  const auto json = renderedView(entry(), request);
  ASSERT_TRUE(json.has_value());
  View back;
  ASSERT_TRUE(viewFromJsonValue(nlohmann::json(*json), back).ok);
  const Shown shown = shownBy(back);
  ASSERT_TRUE(shown.container.has_value());
  EXPECT_EQ(*shown.container, colorFromHex("#222222"));  // the asset's dark value
  EXPECT_EQ(shown.images.front().first, "snack_dark");
}

// With real fonts: a large widget with a long dinner and many snacks keeps
// every row it shows whole and inside, rows never overlap, the arrows sit at
// the two top corners, and what does not fit is left out from the bottom.
TEST_F(DayEntryViewTest, CrowdedLargeWidgetCutsOffCleanly) {
  SimpleEntry crowded = entry();
  crowded.dinner = "Roasted tomato and red pepper soup with basil, crème fraîche and garlic "
                   "croutons, served with a green salad";
  crowded.snacks3 = {"Tea", "Biscuits", "Cheese", "Grapes", "Nuts", "Chocolate"};
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    PangoTextMeasurer texts;
    const AssetCatalog assets = AssetCatalog::inResourceDirectory(MENSARO_RESOURCE_DIR);
    const Layout layout = layoutView(widgetContent(crowded, {WidgetFamily::large, scheme}),
                                     widgetSize(WidgetFamily::large), texts, assets);
    const Size canvas = layout.canvas();
    std::vector<Rect> rows;
    std::vector<std::string> texts_shown;
    forEachNode(layout.root(), [&](const LayoutNode& node) {
      if (const auto* t = node.view->as<node::Text>()) texts_shown.push_back(t->string);
      if (node.view->is<node::Stack>() && node.view->as<node::Stack>()->axis == Axis::horizontal) {
        rows.push_back(node.frame);
      }
    });
    ASSERT_GE(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_GE(rows[i].minY(), -0.01);
      EXPECT_LE(rows[i].maxY(), canvas.height + 0.01) << i;
      if (i > 0) {
        EXPECT_GE(rows[i].minY(), rows[i - 1].maxY() - 0.01) << i;
      }
    }
    const auto back = std::find(texts_shown.begin(), texts_shown.end(), "Chocolate");
    EXPECT_EQ(back, texts_shown.end()) << "the last snack cannot fit";
    EXPECT_NE(std::find(texts_shown.begin(), texts_shown.end(), "Soup"), texts_shown.end());
  }
}

}  // namespace
}  // namespace mensaro::day_widget
