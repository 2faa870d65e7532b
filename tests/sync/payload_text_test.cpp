/*
 * Tests the two text helpers that take a message payload apart: splitSections cuts it at its
 * marker lines, and Fields cuts a line at its semicolons. The difficulty is that dishes, stores
 * and rules are free text and may look like a marker. A marker therefore counts only as a whole
 * line, in the given order, and with something after it that fits its SectionFollows kind. A
 * payload in which some marker cannot be placed gives nullopt, not a partial result.
 */
#include "sync/payload_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mensaro::sync {
namespace {

using Bodies = std::vector<std::string_view>;

// The leading "Extra+" is passed separately, so three markers here give four bodies.
const std::vector<SectionMarker> kFull = {
    {"Snack+", SectionFollows::weekKeyedLines},
    {"SnackDetail+", SectionFollows::weekKeyedLines},
    {"WeekPlan+", SectionFollows::weekKeyedLines},
};
// Sections after the week plan hold free text, so what follows their markers cannot be checked for
// a week key. Seven markers give eight bodies.
const std::vector<SectionMarker> kInitial = {
    {"Snack+", SectionFollows::weekKeyedLines},
    {"SnackDetail+", SectionFollows::weekKeyedLines},
    {"WeekPlan+", SectionFollows::weekKeyedLines},
    {"Rules+", SectionFollows::anyLines},
    {"ShoppingItems+", SectionFollows::anyLines},
    {"Stores+", SectionFollows::anyLines},
    {"FridgeItems+", SectionFollows::lastSection},
};

TEST(SplitSections, FullPayloads) {
  struct Case {
    const char* name;
    std::string payload;
    std::optional<Bodies> expected;
  };
  // A body keeps the line break before its first line, and an empty section gives "". In the
  // one-field row the first "Snack+" is followed by "Pie;x", neither a week key nor the next
  // marker, so it stays a dish; the second is followed by "-4;1.0.0;A" and opens the section. The
  // 23-digit key shows that a week key is recognised by its form, not by fitting an integer.
  const Case cases[] = {
      {"every section filled",
       "Extra+\nPie;crust\nSnack+\n19723;1.0.0;Apple\nSnackDetail+\n19723;1.0.0;red"
       "\nWeekPlan+\n19723;Soup",
       Bodies{"\nPie;crust", "\n19723;1.0.0;Apple", "\n19723;1.0.0;red", "\n19723;Soup"}},
      {"every section empty", "Extra+\nSnack+\nSnackDetail+\nWeekPlan+", Bodies{"", "", "", ""}},
      {"reserve dish that starts like a marker",
       "Extra+\nSnack+Cake;sweet\nSnack+\n19723;1.0.0;Apple\nSnackDetail+\nWeekPlan+",
       Bodies{"\nSnack+Cake;sweet", "\n19723;1.0.0;Apple", "", ""}},
      {"reserve dishes named exactly like every marker",
       "Extra+\nSnack+;\nSnackDetail+;\nWeekPlan+;x\nSnack+\nSnackDetail+\nWeekPlan+\n5;A",
       Bodies{"\nSnack+;\nSnackDetail+;\nWeekPlan+;x", "", "", "\n5;A"}},
      {"one-field reserve line equal to a marker, followed by another dish",
       "Extra+\nSnack+\nPie;x\nSnack+\n-4;1.0.0;A\nSnackDetail+\nWeekPlan+",
       Bodies{"\nSnack+\nPie;x", "\n-4;1.0.0;A", "", ""}},
      {"week key beyond 64 bits still marks a week-keyed line",
       "Extra+\nSnack+\n99999999999999999999999;1.0.0;A\nSnackDetail+\nWeekPlan+",
       Bodies{"", "\n99999999999999999999999;1.0.0;A", "", ""}},
      {"missing marker", "Extra+\nSnack+\nWeekPlan+", std::nullopt},
      {"markers out of order", "Extra+\nSnackDetail+\nSnack+\nWeekPlan+", std::nullopt},
      {"no leading Extra+", "Snack+\nSnackDetail+\nWeekPlan+", std::nullopt},
      {"empty payload", "", std::nullopt},
      {"marker only inside a dish", "Extra+\nSnack+Cake\nSnackDetail+Pie\nWeekPlan+Soup",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bodies = splitSections(c.payload, "Extra+", kFull);
    // Stops the test when just one side has a value, so the dereference of `expected` below is
    // valid.
    ASSERT_EQ(bodies.has_value(), c.expected.has_value());
    if (bodies) {
      EXPECT_EQ(*bodies, *c.expected);
    }
  }
}

TEST(SplitSections, InitialPayloads) {
  struct Case {
    const char* name;
    std::string payload;
    std::optional<Bodies> expected;
  };
  // In the second row "FridgeItems+" stands alone on two lines: the first is followed by "Aldi"
  // and remains a store, the second opens the last section. "ShoppingItems+;b;..." is longer than
  // the marker, so it remains a rule.
  const Case cases[] = {
      {"all eight",
       "Extra+\nPie;x\nSnack+\nSnackDetail+\nWeekPlan+\n5;A\nRules+\na;b;c;d;e;f;g;h"
       "\nShoppingItems+\nMilk;2\nStores+\nAldi\nFridgeItems+\nEgg;6;;",
       Bodies{"\nPie;x", "", "", "\n5;A", "\na;b;c;d;e;f;g;h", "\nMilk;2", "\nAldi",
              "\nEgg;6;;"}},
      {"a store named like the last marker",
       "Extra+\nSnack+\nSnackDetail+\nWeekPlan+\nRules+\nShoppingItems+\nStores+"
       "\nFridgeItems+\nAldi\nFridgeItems+\nFridgeItems+;1;;",
       Bodies{"", "", "", "", "", "", "\nFridgeItems+\nAldi", "\nFridgeItems+;1;;"}},
      {"a rule whose first text starts like a marker",
       "Extra+\nSnack+\nSnackDetail+\nWeekPlan+\nRules+\nShoppingItems+;b;c;d;e;f;g;h"
       "\nShoppingItems+\nStores+\nFridgeItems+",
       Bodies{"", "", "", "", "\nShoppingItems+;b;c;d;e;f;g;h", "", "", ""}},
      {"missing stores marker",
       "Extra+\nSnack+\nSnackDetail+\nWeekPlan+\nRules+\nShoppingItems+\nFridgeItems+",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bodies = splitSections(c.payload, "Extra+", kInitial);
    ASSERT_EQ(bodies.has_value(), c.expected.has_value());
    if (bodies) {
      EXPECT_EQ(*bodies, *c.expected);
    }
  }
}

TEST(SplitSections, ManyFalseMarkersStayLinear) {
  // 200,000 reserve dishes that all read like the snack marker: each is looked
  // at once, so this finishes at once rather than after a rescan per dish.
  std::string payload = "Extra+";
  for (int i = 0; i < 200000; ++i) payload += "\nSnack+Cake;x";
  payload += "\nSnack+\nSnackDetail+\nWeekPlan+";
  auto bodies = splitSections(payload, "Extra+", kFull);
  ASSERT_TRUE(bodies.has_value());
  // Each dish line is 13 characters with its line break, so the first body must hold all
  // 2,600,000.
  EXPECT_EQ((*bodies)[0].size(), 200000u * 13u);
}

// A trailing semicolon yields one last empty field, and only after it does next() return nullopt.
// Callers can thus tell an empty field from the end.
TEST(Fields, SplitsLikePlainSplitting) {
  Fields fields("a;;b;");
  EXPECT_EQ(fields.next(), "a");
  EXPECT_EQ(fields.next(), "");
  EXPECT_EQ(fields.next(), "b");
  EXPECT_EQ(fields.next(), "");
  EXPECT_EQ(fields.next(), std::nullopt);
  Fields one("single");
  EXPECT_EQ(one.next(), "single");
  EXPECT_TRUE(one.atEnd());
}

}  // namespace
}  // namespace mensaro::sync
