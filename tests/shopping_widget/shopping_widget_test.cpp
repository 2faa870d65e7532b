// The shopping widget: duplicate rows, the provider's entries and reload
// policy, and the page position across presses and timeline requests.

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/paths.h"
#include "shopping_widget/provider.h"
#include "shopping_widget/shopping_counter.h"
#include "shopping_widget/shopping_scroll_intent.h"
#include "shopping_widget/unique_rows.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>

namespace mensaro::shopping_widget {
namespace {

using namespace std::chrono_literals;
using store::Rows;

// Checks duplicate removal on plain rows, then drives the provider from a CSV file in a temporary
// home to the entries it hands back. Timelines and snapshots arrive through callbacks that run
// when the manual dispatcher is drained. Presses and timeline requests meet in the shared
// ShoppingCounter: a press moves the count by ten and sets didAction, and the next timeline either
// clears that flag and keeps the count or, finding it unset, returns to 0. That counter outlives a
// test, so the fixture resets it.
TEST(RemovingDuplicateRows, KeepsFirstOccurrencesInOrder) {
  struct Case {
    const char* name;
    Rows in, out;
  } cases[] = {
      {"empty", {}, {}},
      {"same three fields", {{"milk", "dairy", "1 l"}, {"milk", "dairy", "1 l"}},
       {{"milk", "dairy", "1 l"}}},
      {"different quantity", {{"milk", "dairy", "1 l"}, {"milk", "dairy", "2 l"}},
       {{"milk", "dairy", "1 l"}, {"milk", "dairy", "2 l"}}},
      {"different field count", {{"milk", ""}, {"milk"}, {"milk", "", ""}},
       {{"milk", ""}, {"milk"}, {"milk", "", ""}}},
      {"field boundaries", {{"ab", "c"}, {"a", "bc"}}, {{"ab", "c"}, {"a", "bc"}}},
      {"interleaved", {{"b"}, {"a"}, {"b"}, {"c"}, {"a"}, {"b"}}, {{"b"}, {"a"}, {"c"}}},
  };
  // The field boundary case rules out comparing rows by their bare joined text: {"ab", "c"} and
  // {"a", "bc"} both join to "abc", yet both must stay.
  for (const auto& c : cases) EXPECT_EQ(removingDuplicateRows(c.in), c.out) << c.name;

  Rows big;
  for (int i = 0; i < 10000; ++i) big.push_back({"item" + std::to_string(i % 37), "s", "1"});
  // The 10000 rows hold 37 distinct names, item0 to item36, first met in that order, so index 36
  // is "item36".
  const Rows unique = removingDuplicateRows(big);
  ASSERT_EQ(unique.size(), 37u);
  EXPECT_EQ(unique[36][0], "item36");
}

class ShoppingProviderTest : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp() runs, so tzset() already sees the TZ that tz_
  // sets.
  void SetUp() override {
    ::tzset();
    dispatcher_ = &dispatch::ManualDispatcher::install();
    foundation::setBundleIdentifier(foundation::kCartWidgetBundleId);
    auto& counter = ShoppingCounter::shared();
    counter.count = 0;
    counter.didAction = false;
  }
  // Leftover work runs here, while provider_ and the temporary home still exist.
  void TearDown() override { dispatcher_->runUntilIdle(); }

  // A newline precedes each row and a separator ends it, as in "item0;Dairy;1;". A second copy
  // repeats the whole list after the first, so duplicates are never neighbours unless there is
  // just one row.
  void writeList(int rows, int copies = 1) {
    std::ofstream file(foundation::paths::documentsDirectory(foundation::kCartWidgetBundleId) /
                       "shoppingList.csv");
    for (int c = 0; c < copies; ++c) {
      for (int i = 0; i < rows; ++i) file << "\nitem" << i << ";Dairy;" << i + 1 << ";";
    }
  }

  widgetkit::Timeline<SimpleEntry> timeline() {
    std::optional<widgetkit::Timeline<SimpleEntry>> result;
    // The callback writes to a local by reference, so it has to run in the drain() below, before
    // this method returns. If it doesn't, the expectation fails and an empty timeline comes back.
    provider_.getTimeline({widgetkit::WidgetFamily::systemLarge, false},
                          [&](auto t) { result = std::move(t); });
    dispatcher_->drain();
    EXPECT_TRUE(result.has_value());
    return result.value_or(widgetkit::Timeline<SimpleEntry>{});
  }
  SimpleEntry snapshot() {
    std::optional<SimpleEntry> result;
    provider_.getSnapshot({widgetkit::WidgetFamily::systemLarge, false},
                          [&](SimpleEntry e) { result = std::move(e); });
    dispatcher_->drain();
    EXPECT_TRUE(result.has_value());
    return result.value_or(SimpleEntry{});
  }

  testing::TempDir home_;
  // Members are built in this order and destroyed in reverse: the path must exist before
  // MENSARO_HOME points to it, and the variable goes before the directory does.
  testing::ScopedEnv homeEnv_{"MENSARO_HOME", home_.path().c_str()};
  testing::ScopedEnv tz_{"TZ", "Europe/Amsterdam"};
  dispatch::ManualDispatcher* dispatcher_ = nullptr;
  Provider provider_;
};

TEST_F(ShoppingProviderTest, PlaceholderIsOneGroceryRowWhateverIsStored) {
  writeList(3);
  const SimpleEntry e = provider_.placeholder({});
  EXPECT_EQ(e.date, dispatcher_->now());
  EXPECT_EQ(e.shoppingItems, (Rows{{"grocery"}}));
  EXPECT_EQ(dispatcher_->pendingCount(), 0u);
}

TEST_F(ShoppingProviderTest, TimelineIsOneEntryNowWithReloadTwoHoursLater) {
  writeList(25, 2);
  const auto t = timeline();
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].date, dispatcher_->now());
  EXPECT_EQ(t.policy, widgetkit::TimelineReloadPolicy::after(dispatcher_->now() + 2h));
  ASSERT_EQ(t.entries[0].shoppingItems.size(), 25u);  // duplicates gone, order kept
  EXPECT_EQ(t.entries[0].shoppingItems.front()[0], "item0");
  EXPECT_EQ(t.entries[0].shoppingItems.back()[0], "item24");
  EXPECT_EQ(t.entries[0].shoppingItems.front()[2], "1");
}

TEST_F(ShoppingProviderTest, EmptyListGivesAnEntryWithoutRows) {
  EXPECT_TRUE(snapshot().shoppingItems.empty());
  EXPECT_TRUE(timeline().entries.at(0).shoppingItems.empty());
}

TEST_F(ShoppingProviderTest, PagePositionSurvivesExactlyOneTimelineAfterAPress) {
  writeList(25);
  auto& counter = ShoppingCounter::shared();
  timeline();
  EXPECT_EQ(counter.count.get(), 0);

  ShoppingScrollIntent(true).perform();
  EXPECT_EQ(counter.count.get(), 10);
  EXPECT_TRUE(counter.didAction);
  snapshot();  // a snapshot between press and timeline changes nothing
  EXPECT_EQ(counter.count.get(), 10);
  EXPECT_TRUE(counter.didAction);
  timeline();
  EXPECT_EQ(counter.count.get(), 10);
  EXPECT_FALSE(counter.didAction);

  ShoppingScrollIntent(true).perform();
  ShoppingScrollIntent(true).perform();  // no guard, no bound
  // 10 + 10 + 10 = 30 lies past the 25 rows. The press back makes it 20, which the following
  // timeline keeps because that press set didAction.
  EXPECT_EQ(counter.count.get(), 30);
  ShoppingScrollIntent(false).perform();
  timeline();
  EXPECT_EQ(counter.count.get(), 20);

  timeline();  // the next reload without a press: first page
  EXPECT_EQ(counter.count.get(), 0);
}

TEST_F(ShoppingProviderTest, ObserversHearOfCountChanges) {
  auto& counter = ShoppingCounter::shared();
  int told = 0;
  const int token = counter.addWillChangeObserver([&] { ++told; });
  ShoppingScrollIntent(true).perform();
  // The counter is shared and outlives this test, so the observer must go before told, which it
  // holds by reference.
  counter.removeWillChangeObserver(token);
  // One press gives one notice, although it also sets didAction.
  EXPECT_EQ(told, 1);
  EXPECT_STREQ(ShoppingScrollIntent::title, "Shopping Wiget Scroll");
}

}  // namespace
}  // namespace mensaro::shopping_widget
