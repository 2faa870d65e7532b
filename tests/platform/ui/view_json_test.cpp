/*
 * Checks the JSON form of view trees in both directions. A tree written by viewToJson must come
 * back equal from viewFromJson, and JSON that cannot be read must give a failed status whose
 * message names the place. One sample tree feeds the round trip and the row identity test, while
 * the error cases stand in a table of inputs and expected messages.
 */
#include "platform/ui/view_json.h"

#include <gtest/gtest.h>

namespace mensaro::ui {
namespace {

// Mixes values that are easy to lose on the way through JSON: a spacer with and without a length,
// an intent with and without parameters, a frame with one side unset, an infinite maximum width
// and padding on two edges. KeepsRowIdentitiesIncludingDuplicates walks into this tree by child
// index, so moving its outer levels means changing that path too.
View everyKindOfView() {
  const appintents::IntentValue next{"ShoppingScrollIntent", {{"next", true}}};
  // The repeated text gives two sibling rows the same identity.
  std::vector<std::string> rows{"milk (1 l)", "bread", "bread"};
  return zStack({
             vStack({colorView(colorFromHex("#222222"))}).ignoresSafeArea(),
             vStack(
                 {
                     hStack({spacer(), text("Shopping list", Font::title2, true), spacer()})
                         .padding(4),
                     lazyVStack(forEach(
                         rows, [](const std::string& row) { return row; },
                         [](const std::string& row) {
                           return hStack({text(row, Font::footnote).fixedSize(false, true), spacer()})
                               .padding(EdgeSet::horizontal());
                         })),
                     spacer(12),
                     hStack({button(systemImage(kBackwardArrowSymbol), {"ShoppingScrollIntent", {}}),
                             emptyView(), spacer(),
                             button(systemImage(kForwardArrowSymbol, Font::caption), next)},
                            VerticalAlignment::bottom, 2)
                         .padding(),
                     image("lunch_dark", 24).frame(30, std::nullopt).maxFrame(kInfinity, 50),
                     text("x").background(Color{0.5, 0.25, 0, 0.5}).padding({true, false, false, true}, 3),
                 },
                 HorizontalAlignment::leading),
         })
      .containerBackground(colorFromHex("#FFFBF8"));
}

TEST(ViewJson, RoundTripsEveryKindOfView) {
  const View view = everyKindOfView();
  const std::string json = viewToJson(view);
  View back;
  foundation::Status status = viewFromJson(json, back);
  ASSERT_TRUE(status) << status.message;
  EXPECT_EQ(back, view);
  // Equality of the trees compares the views; this also compares the text, so writing a tree that
  // was read back must give the same JSON byte for byte.
  EXPECT_EQ(viewToJson(back), json);
}

TEST(ViewJson, KeepsRowIdentitiesIncludingDuplicates) {
  View back;
  ASSERT_TRUE(viewFromJson(viewToJson(everyKindOfView()), back));
  // Index 0 enters the container background, the next 1 passes over the colour layer to the
  // content stack, and the last 1 passes over the title row to the list of three rows.
  const View& list = back.children[0].children[1].children[1];  // container, zstack, vstack
  ASSERT_TRUE(list.is<node::Stack>());
  ASSERT_EQ(list.children.size(), 3u);
  EXPECT_EQ(list.children[1].id, "bread");
  EXPECT_EQ(list.children[2].id, "bread");
}

TEST(ViewJson, BadInputGivesAnErrorNamingThePlace) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {"", "view: malformed JSON"},
      {"{\"type\":\"vstack\",", "view: malformed JSON"},
      {"[1,2]", "view: not an object"},
      {R"({"children":[]})", "view: missing type"},
      {R"({"type":"slider"})", "view: unknown view type \"slider\""},
      {R"({"type":"vstack","children":[{"type":"text","text":"a"},{"type":"gauge"}]})",
       "view.children[1]: unknown view type \"gauge\""},
      {R"({"type":"vstack","children":{}})", "view.children: not a list"},
      {R"({"type":"text"})", "view: missing text"},
      {R"({"type":"text","text":5})", "view.text: not a text"},
      {R"({"type":"text","text":"a","font":"huge"})", "view.font: unknown font \"huge\""},
      {R"({"type":"image","name":"lunch","width":-4})", "view.width: not a length"},
      {R"({"type":"image","name":"lunch","width":1e300})", "view.width: not a length"},
      {R"({"type":"frame","width":"infinity","content":{"type":"empty"}})", "view.width: not a number"},
      {R"({"type":"padding","edges":"diagonal","content":{"type":"empty"}})", "view.edges"},
      {R"({"type":"padding"})", "view: missing content"},
      {R"({"type":"button","label":{"type":"empty"}})", "view: missing intent"},
      {R"({"type":"button","intent":{"type":"X","parameters":{"next":"yes"}},"label":{"type":"empty"}})",
       "view.intent.parameters.next: not a Boolean"},
      {R"({"type":"color","color":{"red":2,"green":0,"blue":0}})", "view.color.red: not between 0 and 1"},
      {R"({"type":"hstack","alignment":"leading"})", "view.alignment"},
      {R"({"type":"spacer","id":7})", "view.id: not a text"},
  };
  // Messages are matched as a part of the status text, so a case may give just the place, as
  // "view.edges" does. Places count children from zero: the gauge is the second child and is
  // reported as view.children[1].
  for (const auto& c : cases) {
    // Starts with a known view, so that a reader that fills the result before it finds the error
    // is caught by the last check.
    View out = text("kept");
    foundation::Status status = viewFromJson(c.json, out);
    EXPECT_FALSE(status) << c.json;
    EXPECT_NE(status.message.find(c.message), std::string::npos)
        << c.json << " gave: " << status.message;
    EXPECT_EQ(out, text("kept"));
  }
}

// The text is well formed, with as many closing braces as opening ones, so the depth is the one
// reason to refuse it. Each level opens with 28 characters and closes with one, which makes about
// 2.9 MB for 100000 levels. A reader that recursed without a limit could run out of stack here
// instead of returning a status.
TEST(ViewJson, RejectsTreesNestedTooDeeplyWithoutExhaustingTheStack) {
  std::string json;
  const int depth = 100000;
  for (int i = 0; i < depth; ++i) json += R"({"type":"padding","content":)";
  json += R"({"type":"empty"})";
  json += std::string(depth, '}');
  View out;
  foundation::Status status = viewFromJson(json, out);
  EXPECT_FALSE(status);
  EXPECT_NE(status.message.find("nested too deeply"), std::string::npos) << status.message;
}

}  // namespace
}  // namespace mensaro::ui
