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
  // One entry for each image, repeats included, so the list also checks how many rows there are
  // and in what order.
  std::vector<std::pair<std::string, double>> images;  // name, width
  std::vector<appintents::IntentValue> buttons;
  std::vector<Color> fills;
  // Stays empty when the tree has no container background; if it had several, the last one visited
  // would win.
  std::optional<Color> container;
};

// Of alternatives only the first (the most generous) counts.
void collect(const View& view, Shown& shown) {
  // Without measuring there is no telling which alternative will fit. The early return keeps the
  // loop below from visiting them all, which would list the same texts several times.
  if (view.is<node::FirstThatFits>()) {
    if (!view.children.empty()) collect(view.children.front(), shown);
    return;
  }
  // A node is recorded before its children, which gives the lists their tree order.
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
  // The day holders outlive a single test, so a day moved by an earlier test would otherwise show
  // up in the header checks.
  void SetUp() override { resetDayHoldersForTesting(); }

  // Two equal snacks check that duplicates keep a row each, and snacks2 stays empty to check that
  // an empty slot adds no row. The selected day, Tuesday 5 March 2024, is set apart from the
  // entry's date so that the header shows which of the two it uses.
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
    // The appear action gives the formatter its format and puts the entry's texts and day in place
    // of the placeholders, so it must run before the header is read.
    view.onAppear();
    EXPECT_EQ(view.headerText(), c.header) << c.language;
  }
  // Before the appear action the formatter has no format, and the
  // placeholder texts show for the shared holder's day.
  Mensaro_WidgetEntryView fresh(entry(), {WidgetFamily::medium, ColorScheme::light}, "en");
  EXPECT_EQ(fresh.headerText(), abbreviatedWeekday(sharedDayHolder().day, "en") + ", ");
  // body() is called directly here, without the appear action, so the entry's own meals are not in
  // the tree yet.
  EXPECT_EQ(shownBy(fresh.body()).texts,
            (std::vector<std::string>{fresh.headerText(), "breakfast", "lunch", "dinner"}));

  DateFormatter formatter("en");
  // The day is 1, which tells `d` (no padding) from `dd` (two digits). The quoted word is copied
  // as it stands and not read as pattern letters.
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
  // Snacks stand around the meals by slot: snacks0 before breakfast, snacks1 between breakfast and
  // lunch, snacks3 after dinner. The medium family leaves out both the snacks and the "Menu"
  // title.
  const std::vector<std::string> large = {"Tue, Mar 5", "Menu",  "Coffee", "Porridge", "Apple",
                                          "Apple",      "Soup",  "Pasta - Salad", "Tea"};
  // Icon width depends on family and scheme together: large light uses 30, the other three 24.
  // Dark rows also use the image names ending in "_dark".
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
    // Both buttons carry the family's own intent and differ only in `next`; the back button comes
    // first in the tree.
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
  // The view goes out as JSON and is parsed back before it is inspected, so a node type or field
  // lost on the way would fail here even if the view itself were right.
  const auto json = renderedView(entry(), request);
  ASSERT_TRUE(json.has_value());
  View back;
  ASSERT_TRUE(viewFromJsonValue(nlohmann::json(*json), back).ok);
  const Shown shown = shownBy(back);
  ASSERT_TRUE(shown.container.has_value());
  EXPECT_EQ(*shown.container, colorFromHex("#222222"));  // the asset's dark value
  // The first image is a snack because the large layout opens with snacks0, which shows that the
  // requested family and scheme both reached the view.
  EXPECT_EQ(shown.images.front().first, "snack_dark");
}

TEST(CapSnackRows, KeepsWhatFitsAndCountsTheRest) {
  const std::vector<std::string> four = {"a", "b", "c", "d"};
  struct Case {
    size_t cap;
    SnackRows rows;
  };
  // A cap of 0 means no limit, and a cap of at least the list's size changes nothing. Below that,
  // one row is kept for the count: four snacks with cap 3 give two snacks and a count of 2, three
  // rows in all. Cap 1 leaves only the count.
  const Case cases[] = {
      {0, {four, 0}}, {4, {four, 0}}, {9, {four, 0}}, {3, {{"a", "b"}, 2}}, {1, {{}, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(capSnackRows(four, c.cap), c.rows) << c.cap;
  // An empty list must not produce a row that counts zero snacks.
  EXPECT_EQ(capSnackRows({}, 1), (SnackRows{{}, 0}));
}

// What a laid-out widget shows: its texts in order, and its rows.
struct LaidOut {
  std::vector<std::string> texts;
  std::vector<Rect> rows;
  Size canvas;
};

// Unlike shownBy, this measures with real fonts and lays out at the widget's size, so its texts
// come from the alternatives that were chosen to fit.
LaidOut layOut(const SimpleEntry& entry, ColorScheme scheme, const std::string& language) {
  PangoTextMeasurer texts;
  const AssetCatalog assets = AssetCatalog::inResourceDirectory(MENSARO_RESOURCE_DIR);
  Mensaro_WidgetEntryView view(entry, {WidgetFamily::large, scheme}, language);
  const Layout layout = layoutView(present(view), widgetSize(WidgetFamily::large), texts, assets);
  LaidOut out;
  out.canvas = layout.canvas();
  forEachNode(layout.root(), [&](const LayoutNode& node) {
    if (const auto* t = node.view->as<node::Text>()) out.texts.push_back(t->string);
    // Each horizontal stack counts as a row. One nested inside another would overlap it and break
    // the check that rows stand apart.
    if (node.view->is<node::Stack>() && node.view->as<node::Stack>()->axis == Axis::horizontal) {
      out.rows.push_back(node.frame);
    }
  });
  return out;
}

// A busy day used to lose its dinner and evening snacks without a sign (four
// afternoon snacks were enough), and light and dark showed different rows.
// With real fonts: every meal is shown, rows are whole, inside and apart,
// snacks that do not fit are counted in "+N more" rows, in both schemes alike.
TEST_F(DayEntryViewTest, BusyDayNeverHidesAMeal) {
  const std::string longDinner =
      "Roasted tomato and red pepper soup with basil, crème fraîche and garlic croutons, served "
      "with a green salad";
  auto many = [](const char* stem, int count) {
    std::vector<std::string> list;
    for (int i = 1; i <= count; ++i) list.push_back(stem + std::to_string(i));
    return list;
  };
  struct Case {
    const char* name;
    std::string dinner;
    // The four lists go to snacks0, snacks1, snacks2 and snacks3 in this order.
    std::vector<std::vector<std::string>> snacks;  // slots -1 … 2
    const char* language;
    std::vector<std::string> shown;    // texts that must be shown
    std::vector<std::string> hidden;   // texts that must not be
  };
  // Hidden texts are the last of their lists, as snacks are dropped from the end. The 3000 letters
  // without a space check a dinner that cannot be wrapped between words. Breakfast and lunch come
  // from entry() in each case.
  const Case cases[] = {
      {"four afternoon snacks", "Pasta", {{}, {}, many("Cake ", 4), {}}, "en",
       {"Porridge", "Soup", "Pasta", "Cake 4"}, {}},
      {"six evening snacks and a long dinner", longDinner,
       {{"Coffee"}, {}, {}, {"Tea", "Biscuits", "Cheese", "Grapes", "Nuts", "Chocolate"}}, "en",
       {"Porridge", "Soup", longDinner, "Coffee"}, {"Chocolate"}},
      {"ten snacks in every slot", "Pasta",
       {many("A", 10), many("B", 10), many("C", 10), many("D", 10)}, "en",
       {"Porridge", "Soup", "Pasta"}, {"A10", "D10"}},
      {"ten snacks in every slot, in Dutch", "Pasta",
       {many("A", 10), many("B", 10), many("C", 10), many("D", 10)}, "nl",
       {"Porridge", "Soup", "Pasta"}, {"A10", "D10"}},
      {"long meals and snacks", std::string(3000, 'w') + " end",
       {many("A", 3), many("B", 3), many("C", 3), many("D", 3)}, "en", {"Porridge", "Soup"}, {}},
  };
  for (const auto& c : cases) {
    SimpleEntry busy = entry();
    busy.dinner = c.dinner;
    busy.snacks0 = c.snacks[0];
    busy.snacks1 = c.snacks[1];
    busy.snacks2 = c.snacks[2];
    busy.snacks3 = c.snacks[3];
    std::vector<std::string> firstScheme;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      SCOPED_TRACE(std::string(c.name) + (scheme == ColorScheme::dark ? ", dark" : ", light"));
      const LaidOut shown = layOut(busy, scheme, c.language);
      // Compares whole strings, so a meal counts as shown only when its node holds the full text.
      auto has = [&](const std::string& text) {
        return std::find(shown.texts.begin(), shown.texts.end(), text) != shown.texts.end();
      };
      EXPECT_TRUE(has(c.dinner)) << "dinner is gone";
      for (const auto& text : c.shown) EXPECT_TRUE(has(text)) << text;
      for (const auto& text : c.hidden) EXPECT_FALSE(has(text)) << text;
      const size_t snacks = c.snacks[0].size() + c.snacks[1].size() + c.snacks[2].size() +
                            c.snacks[3].size();
      size_t listed = 0, counted = 0;
      const std::string more = std::string(c.language) == "nl" ? " meer" : " more";
      for (const auto& text : shown.texts) {
        // For "+7 more", substr(1) leaves "7 more" and stoul stops at the space, giving 7. The
        // suffix depends on the language, so a new language in the table needs its own word here.
        if (text.starts_with("+") && text.ends_with(more)) counted += std::stoul(text.substr(1));
        // Each shown text is looked up in all four lists, so snack names must differ between
        // slots; a name present in two lists would be counted twice.
        for (const auto& list : c.snacks) listed += std::count(list.begin(), list.end(), text);
      }
      EXPECT_EQ(listed + counted, snacks) << "every snack is shown or counted";
      for (size_t i = 0; i < shown.rows.size(); ++i) {
        // The 0.01 allows for rounding in the layout's floating-point sums.
        EXPECT_GE(shown.rows[i].minY(), -0.01);
        EXPECT_LE(shown.rows[i].maxY(), shown.canvas.height + 0.01) << i;
        // Comparing neighbours is enough: if each row starts below the one before it, no two rows
        // overlap.
        if (i > 0) {
          EXPECT_GE(shown.rows[i].minY(), shown.rows[i - 1].maxY() - 0.01) << i;
        }
      }
      // An empty list marks the first pass, the light scheme. The dark pass is then compared with
      // what light showed.
      if (firstScheme.empty()) {
        firstScheme = shown.texts;
      } else {
        EXPECT_EQ(shown.texts, firstScheme) << "both schemes show the same rows";
      }
    }
  }
}

}  // namespace
}  // namespace mensaro::day_widget
