/*
 * Lays out view trees with a fake text measurer and a small table of image sizes, so that every
 * expected frame can be worked out by hand. Each table case holds a function that builds a view, a
 * canvas size and the frames expected under given labels. The parameterised test runs the layout,
 * turns its nodes into a map keyed by label and running number, and looks up each expectation
 * there. Two further tests check properties instead of numbers: drawn items do not overlap in an
 * overfull widget, and a deep tree does not multiply the measuring.
 */
#include "platform/render/layout.h"

#include "fake_measurer.h"

#include <gtest/gtest.h>

#include <functional>

namespace mensaro::ui {
namespace {

using testing::FakeImageSizer;
using testing::FakeTextMeasurer;

// A short label for a node: "text:Oats", "image:breakfast", "symbol:…", "hstack", …
std::string label(const View& view) {
  // as<>() gives a null pointer for another node type, so the first match decides. The label holds
  // the full string, and an expectation has to repeat it exactly.
  if (auto* t = view.as<node::Text>()) return "text:" + t->string;
  if (auto* i = view.as<node::Image>()) return "image:" + i->name;
  if (auto* s = view.as<node::SymbolImage>()) return "symbol:" + s->name;
  if (auto* s = view.as<node::Stack>()) {
    return s->axis == Axis::horizontal ? "hstack" : s->lazy ? "lazyVStack" : "vstack";
  }
  if (view.is<node::Spacer>()) return "spacer";
  if (view.is<node::Fill>()) return "color";
  if (view.is<node::Padding>()) return "padding";
  if (view.is<node::Button>()) return "button";
  // Node types not named above share this label and are numbered together.
  return "other";
}

// Every node as "label#n" (n counts equal labels in drawing order) → frame.
std::map<std::string, LayoutNode> framesByLabel(const Layout& layout) {
  std::map<std::string, LayoutNode> frames;
  std::map<std::string, int> seen;
  forEachNode(layout.root(), [&](const LayoutNode& node) {
    std::string name = label(*node.view);
    // A label seen for the first time starts at 0 and the number is taken before it is raised, so
    // "spacer#2" is the third spacer visited.
    frames[name + "#" + std::to_string(seen[name]++)] = node;
  });
  return frames;
}

struct Expected {
  const char* node;  // label#n; "-label#n" means: not in the layout
  Rect frame;
  // Compared in every case, so leaving it out demands 0. In the 60 by 30 frame a line holds 60 /
  // 8.5 = 7 characters, which puts each of the four words on its own line; only one line of 21.25
  // fits into 30, hence the 1 there.
  int maxLines = 0;
};

struct LayoutCase {
  const char* name;
  // A function and not a finished View, so the tree is built when the case runs and not while the
  // table is initialised.
  std::function<View()> view;
  Size canvas;
  std::vector<Expected> expected;
};

const appintents::IntentValue kNext{"MediumSwitchDayIntent", {{"next", true}}};
const appintents::IntentValue kPrev{"MediumSwitchDayIntent", {{"next", false}}};
// Comes to 21.25; a body character is 8.5 wide. For captions the figures are 15 and 6.
constexpr double kBody = 17 * 1.25;     // fake line height, body
constexpr double kCaption = 12 * 1.25;  // fake line height, caption

std::vector<View> manyRows(int count) {
  std::vector<View> rows;
  for (int i = 0; i < count; ++i) rows.push_back(text("row" + std::to_string(i)));
  return rows;
}

// Stacks put 8 between children unless told otherwise, and content smaller than the canvas is
// centred. In the case of 20 rows, row 4 starts at 4 * (21.25 + 8) = 117 and ends at 138.25; row 5
// would end at 167.5, past 158, and is dropped with all that follow.
const LayoutCase kCases[] = {
    {"header and meal row: spacers share what the content leaves",
     [] {
       // Padding leaves 330 for the first row. Two buttons of 22.1, a text of 10 * 8.5 = 85 and
       // four gaps of 8 leave 168.8, so each spacer gets 84.4. In the second row 330 - 24 - 24 - 3
       // * 8 = 258 gives 129 each.
       return vStack({
           hStack({button(systemImage(kBackwardArrowSymbol), kPrev), spacer(), text("Tue, Mar 5"),
                   spacer(), button(systemImage(kForwardArrowSymbol), kNext)})
               .padding(4),
           hStack({image("breakfast", 24), spacer(), text("Oats", Font::caption), spacer()})
               .padding(EdgeSet::horizontal(), 4),
           spacer(),
       });
     },
     {338, 158},
     {{"vstack#0", {0, 0, 338, 158}},
      {"padding#0", {0, 0, 338, 29.25}},
      {"hstack#0", {4, 4, 330, kBody}},
      {"button#0", {4, 4.85, 22.1, 19.55}},
      {"spacer#0", {34.1, 4 + kBody / 2, 84.4, 0}},
      {"text:Tue, Mar 5#0", {126.5, 4, 85, kBody}},
      {"symbol:arrowshape.forward#0", {311.9, 4.85, 22.1, 19.55}},
      {"padding#1", {0, 37.25, 338, 24}},
      {"image:breakfast#0", {4, 37.25, 24, 24}},
      {"spacer#2", {36, 49.25, 129, 0}},
      {"text:Oats#0", {173, 41.75, 24, kCaption}},
      {"spacer#4", {169, 69.25, 0, 88.75}}}},
    {"fixed-size text wraps at the offered width and grows vertically",
     [] {
       // The default padding of 16 leaves 306; the image and three gaps leave 252 for the text, or
       // 29 characters a line. "alpha beta gamma delta" has 22 and adding "epsilon" would make 30,
       // so the text breaks there and is 22 * 8.5 = 187 wide.
       return vStack({
           hStack({image("breakfast", 30), spacer(),
                   text("alpha beta gamma delta epsilon zeta eta theta").fixedSize(false, true),
                   spacer()})
               .padding(EdgeSet::horizontal()),
           spacer(),
       });
     },
     {338, 354},
     {{"hstack#0", {16, 0, 306, 2 * kBody}},
      {"image:breakfast#0", {16, (2 * kBody - 30) / 2, 30, 30}},
      {"text:alpha beta gamma delta epsilon zeta eta theta#0", {94.5, 0, 187, 2 * kBody}}}},
    {"text kept to the offered height shows whole lines",
     [] { return text("alpha beta gamma delta").frame(60, 30); },
     {338, 158},
     {{"text:alpha beta gamma delta#0", {147.75, 64 + (30 - kBody) / 2, 42.5, kBody}, 1}}},
    {"padding adds its default amount around the child",
     [] { return text("abc").padding(); },
     {200, 100},
     {{"padding#0", {71.25, 23.375, 57.5, 53.25}}, {"text:abc#0", {87.25, 39.375, 25.5, kBody}}}},
    {"a colour behind takes the whole widget, the content is centred",
     [] { return zStack({colorView(colorFromHex("#222222")).ignoresSafeArea(), vStack({text("ab")})}); },
     {338, 158},
     {{"color#0", {0, 0, 338, 158}}, {"text:ab#0", {160.5, (158 - kBody) / 2, 17, kBody}}}},
    {"empty views take no space and no spacing",
     [] { return vStack({text("a"), emptyView(), text("b")}, HorizontalAlignment::leading); },
     {100, 100},
     {{"text:a#0", {45.75, 50 - kBody - 4, 8.5, kBody}}, {"text:b#0", {45.75, 54, 8.5, kBody}}}},
    {"spacers split the free space equally",
     [] { return hStack({text("x"), spacer(), spacer()}); },
     {100, 50},
     {{"text:x#0", {0, 50 / 2 - kBody / 2, 8.5, kBody}},
      {"spacer#0", {16.5, 25, 37.75, 0}},
      {"spacer#1", {62.25, 25, 37.75, 0}}}},
    {"images take their height from the aspect ratio; a missing one is square",
     [] { return hStack({image("tall", 24), image("missing", 24)}, VerticalAlignment::top); },
     {100, 100},
     {{"image:tall#0", {22, 26, 24, 48}}, {"image:missing#0", {54, 26, 24, 24}}}},
    {"a lazy stack aligns its rows to the leading edge",
     [] { return lazyVStack({text("a"), text("abcd")}, HorizontalAlignment::leading, 0); },
     {100, 100},
     {{"lazyVStack#0", {33, 50 - kBody, 34, 2 * kBody}},
      {"text:a#0", {33, 50 - kBody, 8.5, kBody}},
      {"text:abcd#0", {33, 50, 34, kBody}}}},
    {"a background takes its content's frame",
     [] { return text("ab").padding(4).background(colorFromHex("#FFF")); },
     {100, 100},
     {{"color#0", {37.5, 50 - kBody / 2 - 4, 25, kBody + 8}}}},
    {"content taller than the widget starts at the top and drops the rows that do not fit",
     [] { return vStack(manyRows(20)); },
     {338, 158},
     {{"text:row0#0", {152, 0, 34, kBody}},
      {"text:row4#0", {152, 4 * 29.25, 34, kBody}},
      {"-text:row5#0", {}},
      {"-text:row19#0", {}}}},
    {"a row cut by the bottom edge is dropped whole, not only its text",
     [] {
       // Each row takes 30 + 8 = 38. Row 3 covers 114 to 144, while row 4 would cover 152 to 182
       // and cross the bottom at 158.
       std::vector<View> rows;
       for (int i = 0; i < 6; ++i) {
         rows.push_back(hStack({image("breakfast", 30), spacer(), text("meal" + std::to_string(i))}));
       }
       return vStack(std::move(rows));
     },
     {338, 158},
     {{"image:breakfast#3", {0, 114, 30, 30}},
      {"-image:breakfast#4", {}},
      {"-text:meal4#0", {}}}},
    {"of alternatives the first whose ideal height fits is laid out",
     [] {
       // Ten rows need 10 * 21.25 + 9 * 8 = 284.5 and do not fit; three need 79.75 and do. The
       // single row would fit too, but order decides. The absent "row0#1" shows that the other
       // alternatives leave no nodes behind.
       return firstThatFits({vStack(manyRows(10)), vStack(manyRows(3)), vStack(manyRows(1))});
     },
     {338, 158},
     {{"text:row0#0", {152, (158 - (3 * kBody + 16)) / 2, 34, kBody}},
      {"text:row2#0", {152, (158 - (3 * kBody + 16)) / 2 + 2 * (kBody + 8), 34, kBody}},
      {"-text:row0#1", {}},
      {"-text:row3#0", {}}}},
    {"when no alternative fits the last is laid out and cut like any content",
     [] { return firstThatFits({vStack(manyRows(20)), vStack(manyRows(10))}); },
     {338, 158},
     {{"text:row0#0", {152, 0, 34, kBody}},
      {"text:row4#0", {152, 4 * 29.25, 34, kBody}},
      {"-text:row5#0", {}},
      {"-text:row10#0", {}}}},
    {"a container background keeps its content inside the widget's margins",
     [] { return vStack({text("ab"), spacer()}).containerBackground(colorFromHex("#FFF")); },
     {100, 100},
     {{"text:ab#0", {8 + (84 - 17) / 2.0, 8, 17, kBody}},
      {"vstack#0", {8 + (84 - 17) / 2.0, 8, 17, 84}}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, Frames) {
  const LayoutCase& c = GetParam();
  FakeTextMeasurer texts;
  FakeImageSizer images;
  // The view is a temporary that ends with this statement, yet label() follows the nodes' view
  // pointers afterwards, so the layout has to keep the views alive.
  Layout layout = layoutView(c.view(), c.canvas, texts, images);
  auto frames = framesByLabel(layout);
  for (const Expected& e : c.expected) {
    std::string name = e.node;
    if (name[0] == '-') {
      EXPECT_EQ(frames.count(name.substr(1)), 0u) << name.substr(1) << " should be dropped";
      continue;
    }
    auto it = frames.find(name);
    // ASSERT ends the test here because the end iterator must not be dereferenced below.
    ASSERT_NE(it, frames.end()) << name << " missing";
    const Rect& f = it->second.frame;
    EXPECT_NEAR(f.x, e.frame.x, 0.01) << name;
    EXPECT_NEAR(f.y, e.frame.y, 0.01) << name;
    EXPECT_NEAR(f.width, e.frame.width, 0.01) << name;
    EXPECT_NEAR(f.height, e.frame.height, 0.01) << name;
    EXPECT_EQ(it->second.maxLines, e.maxLines) << name;
  }
}

// Test names cannot contain the spaces and punctuation of the case names, so the index is used.
// Inserting a case in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Layout, NoTwoDrawnLeavesOverlapAndNoneCrossesTheBottom) {
  std::vector<View> rows;
  rows.push_back(text("Menu", Font::title2, true).padding());
  // Each name is longer than the 29 characters that fit beside the icon and wraps to two lines,
  // 42.5 high. Twelve such rows need 510 of the 354 available, so the layout has to cut.
  for (int i = 0; i < 12; ++i) {
    rows.push_back(hStack({image("breakfast", 30), spacer(),
                           text("a rather long snack name number " + std::to_string(i))
                               .fixedSize(false, true),
                           spacer()})
                       .padding(EdgeSet::horizontal()));
  }
  rows.push_back(spacer());
  FakeTextMeasurer texts;
  FakeImageSizer images;
  Layout layout = layoutView(zStack({colorView({}), vStack(std::move(rows))}), {338, 354}, texts, images);
  std::vector<Rect> leaves;
  forEachNode(layout.root(), [&](const LayoutNode& n) {
    // Only texts and images are compared, since a container always overlaps its own children.
    if (n.view->is<node::Text>() || n.view->is<node::Image>()) leaves.push_back(n.frame);
  });
  // Without this check an empty layout would pass, as the loops below would have nothing to
  // compare.
  ASSERT_GT(leaves.size(), 4u);
  for (size_t i = 0; i < leaves.size(); ++i) {
    EXPECT_LE(leaves[i].maxY(), 354.01);
    for (size_t j = i + 1; j < leaves.size(); ++j) EXPECT_FALSE(leaves[i].intersects(leaves[j]));
  }
}

TEST(Layout, MeasuresEachTextOnlyOncePerWidth) {
  // Nested stacks ask their children for sizes several times; the answers
  // are remembered, so a deep tree does not multiply the measuring.
  View deep = text("alpha beta gamma").fixedSize(false, true);
  // Twelve levels, alternating between horizontal and vertical. If each level asked its child just
  // twice and nothing were remembered, the one text would be measured 2^12 = 4096 times.
  for (int i = 0; i < 12; ++i) deep = i % 2 ? vStack({deep, spacer()}) : hStack({spacer(), deep});
  FakeTextMeasurer texts;
  FakeImageSizer images;
  layoutView(deep, {338, 354}, texts, images);
  // The bound leaves room for a few different offered widths, each of which needs its own
  // measurement.
  EXPECT_LE(texts.calls, 4);
}

}  // namespace
}  // namespace mensaro::ui
