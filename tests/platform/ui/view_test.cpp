/*
 * Checks how view trees are put together: modifiers wrap the view they are called on, font changes
 * reach texts and symbols, and forEach labels its rows. The last test covers present, which lets
 * an entry view change its state before its body is read.
 */
#include "platform/ui/entry_view.h"

#include <gtest/gtest.h>

namespace mensaro::ui {
namespace {

TEST(View, ModifiersWrapInTheOrderWritten) {
  // The last modifier ends up outermost. From the outside in, the tree is fixed size, background,
  // padding, text; the background holds its content as child 0 and its fill as child 1.
  View v = text("a").padding(4).background(colorFromHex("#FFF")).fixedSize(false, true);
  ASSERT_TRUE(v.is<node::FixedSize>());
  const View& background = v.children[0];
  ASSERT_TRUE(background.is<node::Background>());
  ASSERT_EQ(background.children.size(), 2u);
  EXPECT_TRUE(background.children[1].is<node::Fill>());
  EXPECT_EQ(background.children[0].as<node::Padding>()->amount, 4);
  EXPECT_EQ(background.children[0].children[0], text("a"));
}

TEST(View, FontAndBoldChangeOnlyTextsAndSymbols) {
  EXPECT_EQ(text("a").font(Font::caption).bold(), text("a", Font::caption, true));
  EXPECT_EQ(systemImage(kForwardArrowSymbol).font(Font::title2).as<node::SymbolImage>()->font, Font::title2);
  EXPECT_EQ(spacer().bold(), spacer());
}

TEST(View, ForEachGivesEveryRowItsIdentity) {
  const std::vector<std::string> snacks{"nuts", "fruit", "nuts"};
  auto rows = forEach(snacks, [](const std::string& s) { return s; },
                      [](const std::string& s) { return text(s); });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "nuts");
  EXPECT_EQ(rows[2].id, "nuts");  // duplicates keep their rows
}

// Its body shows which state it was built from, so the order of onAppear and body can be read off
// the text.
class CountingView : public EntryView {
 public:
  void onAppear() override { shown = "appeared"; }
  View body() const override { return text(shown); }
  std::string shown = "placeholder";
};

TEST(EntryView, PresentRunsTheAppearActionBeforeTheBody) {
  CountingView view;
  EXPECT_EQ(view.body(), text("placeholder"));
  EXPECT_EQ(present(view), text("appeared"));
}

}  // namespace
}  // namespace mensaro::ui
