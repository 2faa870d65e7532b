// The shopping widget's entry view: row texts, full and paged layouts by the
// number of rows and the counter's position, colours by scheme.

#include "platform/ui/view_json_value.h"
#include "shopping_widget/shopping_counter.h"
#include "shopping_widget/shopping_list_widget_entry_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mensaro::shopping_widget {
namespace {

using namespace ui;

// Flattens a rendered view tree into plain lists, so that a whole layout can be compared by value.
// collect() walks the tree into a Shown, and the layout and colour tests look at what it gathered.
// The layout cases go through present(), one test takes body() directly, and the colour test reads
// its view back from JSON. rowText() is checked on its own, without a view.
struct Shown {
  std::vector<std::string> texts;
  std::vector<bool> arrows;  // the "next" parameter of each button, in order
  bool lazyList = false;
  std::vector<Color> fills;
  std::optional<Color> container;
};

// Visits a node before its children, so texts and arrows end up in tree order. It adds to the
// lists and never clears them, so each tree needs a fresh Shown.
void collect(const View& view, Shown& shown) {
  if (const auto* t = view.as<node::Text>()) shown.texts.push_back(t->string);
  if (const auto* b = view.as<node::Button>()) {
    EXPECT_EQ(b->intent.type, "ShoppingScrollIntent");
    // A button without a "next" parameter counts as false, the same as the arrow back.
    shown.arrows.push_back(b->intent.parameter("next").value_or(false));
  }
  if (const auto* s = view.as<node::Stack>(); s && s->lazy) shown.lazyList = true;
  if (const auto* f = view.as<node::Fill>()) shown.fills.push_back(f->color);
  if (const auto* c = view.as<node::ContainerBackground>()) shown.container = c->color;
  for (const View& child : view.children) collect(child, shown);
}

store::Rows rows(int n) {
  store::Rows out;
  for (int i = 0; i < n; ++i) out.push_back({"item" + std::to_string(i), "dairy", ""});
  return out;
}

// The range is half open: titleAnd(10, 11) is the title and "item10", and titleAnd(0, 0) is the
// title alone.
std::vector<std::string> titleAnd(int from, int to) {
  std::vector<std::string> texts = {"Shopping list"};
  for (int i = from; i < to; ++i) texts.push_back("item" + std::to_string(i));
  return texts;
}

TEST(ShoppingRowText, NameAndQuantity) {
  // The third field is the quantity. A missing one counts as an empty one, and later fields such
  // as "0.99" don't show.
  const struct {
    store::Row row;
    const char* text;
  } cases[] = {
      {{"bread", "bakery", "2"}, "bread (2)"},
      {{"bread", "bakery", ""}, "bread"},
      {{"bread", "bakery"}, "bread"},
      {{"bread"}, "bread"},
      {{"milk", "dairy", "1 l", "", "0.99"}, "milk (1 l)"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rowText(c.row), c.text);
}

TEST(ShoppingEntryView, FullAndPagedLayouts) {
  struct Case {
    const char* name;
    int rows;
    std::int64_t count;
    std::vector<std::string> texts;
    std::vector<bool> arrows;
    bool lazy;
  };
  // A page is ten rows from the counter on, with false for an arrow back and true for one ahead:
  // 25 rows at 10 show item10 to item19 and both arrows. With one to ten rows the counter is
  // ignored and the list is lazy. A position outside the rows, such as 20 of 15 or -10 of 25,
  // shows no rows but keeps the arrow that leads back to them.
  const Case cases[] = {
      {"no rows: the list says it is empty", 0, 0, {"Shopping list", "Nothing on the shopping list"}, {}, false},
      {"ten rows", 10, 0, titleAnd(0, 10), {}, true},
      {"eleven, first page", 11, 0, titleAnd(0, 10), {true}, false},
      {"eleven, second page", 11, 10, titleAnd(10, 11), {false}, false},
      {"25 at 10", 25, 10, titleAnd(10, 20), {false, true}, false},
      {"25 at 20", 25, 20, titleAnd(20, 25), {false}, false},
      {"shrank below the page", 15, 20, titleAnd(0, 0), {false}, false},
      {"below zero", 25, -10, titleAnd(0, 0), {true}, false},
      {"ten rows at a stale page", 10, 20, titleAnd(0, 10), {}, true},
  };
  ShoppingCounter counter;
  for (const auto& c : cases) {
    counter.count = c.count;
    Shopping_List_WidgetEntryView view({dispatch::now(), rows(c.rows)},
                                       {WidgetFamily::large, ColorScheme::light}, counter, "en");
    Shown shown;
    collect(present(view), shown);
    EXPECT_EQ(shown.texts, c.texts) << c.name;
    EXPECT_EQ(shown.arrows, c.arrows) << c.name;
    EXPECT_EQ(shown.lazyList, c.lazy) << c.name;
  }
}

TEST(ShoppingEntryView, BeforeAppearingOnlyTheTitle) {
  ShoppingCounter counter;
  Shopping_List_WidgetEntryView view({dispatch::now(), rows(25)},
                                     {WidgetFamily::large, ColorScheme::light}, counter, "nl");
  Shown shown;
  // body() without present() yields neither rows nor arrows, even with 25 rows to show.
  collect(view.body(), shown);
  EXPECT_EQ(shown.texts, std::vector<std::string>{"Boodschappenlijst"});
  EXPECT_TRUE(shown.arrows.empty());
}

TEST(ShoppingEntryView, PageAndContainerColoursByScheme) {
  for (auto [scheme, name, page] : {std::tuple{ColorScheme::light, "light", "#FFFBF8"},
                                    std::tuple{ColorScheme::dark, "dark", "#222222"}}) {
    widgetkit::WidgetRequest request;
    request.context.family = widgetkit::WidgetFamily::systemLarge;
    request.colorScheme = name;
    const auto json = renderedView({dispatch::now(), rows(3)}, request);
    ASSERT_TRUE(json.has_value());
    View back;
    ASSERT_TRUE(viewFromJsonValue(nlohmann::json(*json), back).ok);
    Shown shown;
    collect(back, shown);
    EXPECT_EQ(shown.fills, std::vector<Color>{colorFromHex(page)}) << name;
    ASSERT_TRUE(shown.container.has_value());
    EXPECT_EQ(*shown.container, colorFromHex(page)) << "the asset's " << name << " value";
  }
}

}  // namespace
}  // namespace mensaro::shopping_widget
