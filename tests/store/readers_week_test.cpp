// The readers of the week-keyed files, over in-memory file texts.

#include "store_test_support.h"

namespace mensaro::store {
namespace {

using testing::readText;

// Works on its own copy and fills it up with empty texts. A list longer than the size would be
// cut.
TextList padded(TextList texts, std::size_t size) {
  texts.resize(size);
  return texts;
}

TEST(WeekPlannerReader, ShortRecordIsPaddedTo21MealsAnd21Details) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readWeekPlanner, "\n19723;A;B").ok);
  EXPECT_EQ(plan.mealPlan.at(19723), padded({"A", "B"}, 21));
  // The record holds no details, yet the week still gets an entry, so details can be looked up
  // under the same key as the meals.
  EXPECT_EQ(plan.detailPlan.at(19723), TextList(21));
}

// After the key, fields 0 to 20 are meals and 21 to 41 are details; "beyond" is field 42 and is
// dropped. Decoding follows the splitting, so the ";" inside the rice dish shifts nothing and slot
// 20 still reads "m20".
TEST(WeekPlannerReader, SplitsMealsAndDetailsDecodesAndIgnoresExtraFields) {
  std::string record = "19723";
  for (int i = 0; i < 21; ++i) record += ";m" + std::to_string(i);
  for (int i = 0; i < 21; ++i) record += ";d" + std::to_string(i);
  record += ";beyond;more";
  // The search includes the separator, so it finds the field "m4" itself and not the end of "m14".
  record.replace(record.find(";m4"), 3, ";Rice#SEMICOLON#beans#newline#hot");
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readWeekPlanner, "\n" + record + "\n-7;x").ok);
  const TextList& meals = plan.mealPlan.at(19723);
  EXPECT_EQ(meals[0], "m0");
  EXPECT_EQ(meals[4], "Rice;beans\nhot");
  EXPECT_EQ(meals[20], "m20");
  EXPECT_EQ(plan.detailPlan.at(19723)[0], "d0");
  EXPECT_EQ(plan.detailPlan.at(19723)[20], "d20");
  EXPECT_EQ(plan.mealPlan.at(-7)[0], "x");
}

TEST(WeekPlannerReader, LaterRecordWithTheSameKeyReplacesTheEarlier) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readWeekPlanner, "\n7;old;old\n7;new").ok);
  // The later record replaces the whole week and is not merged into it: slot 1 is empty, although
  // the earlier record had a text there.
  EXPECT_EQ(plan.mealPlan.at(7), padded({"new"}, 21));
}

TEST(WeekPlannerReader, RepairPassRejoinsARecordSplitInsideAMeal) {
  // A raw line break inside the second meal; the second part holds ";".
  MealPlan plan;
  // "sauce" is no readable key, so its line is taken as the rest of week 7. Its first field is
  // joined to the last meal with a line break, and "Rice" moves on to slot 2.
  ASSERT_TRUE(readText(plan, readWeekPlanner, "\n7;Soup;Pasta with\nsauce;Rice\n14;Fish").ok);
  EXPECT_EQ(plan.mealPlan.at(7), padded({"Soup", "Pasta with\nsauce", "Rice"}, 21));
  EXPECT_EQ(plan.mealPlan.at(14), padded({"Fish"}, 21));
}

TEST(WeekPlannerReader, ContinuationWithoutSeparatorIsDroppedAndTheRecordKeepsItsFirstPart) {
  MealPlan plan;
  // Here the second part has no ";" and is not joined. The loss stays within that meal, and the
  // line for week 14 still begins a record of its own.
  ASSERT_TRUE(readText(plan, readWeekPlanner, "\n7;Soup;Pasta with\nsauce\n14;Fish").ok);
  EXPECT_EQ(plan.mealPlan.at(7), padded({"Soup", "Pasta with"}, 21));
  EXPECT_EQ(plan.mealPlan.size(), 2u);
}

// A key must be a whole number that fits 64 bits, with no space before it. A bare key without a
// separator is no record either, even though the number itself is readable.
TEST(WeekPlannerReader, UnreadableKeysNeverBecomeRecords) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<long long> keys;
  } cases[] = {
      {"empty key", "\n;a\n7;b", {7}},
      {"word key", "\nweek;a\n7;b", {7}},
      {"spaced key", "\n 7;a\n14;b", {14}},
      {"key beyond 64 bits", "\n99999999999999999999;a\n7;b", {7}},
      {"only separators", "\n;;;;\n;\n;;", {}},
      {"no separators", "\n7\n14", {}},
  };
  for (const auto& c : cases) {
    MealPlan plan;
    ASSERT_TRUE(readText(plan, readWeekPlanner, c.text).ok) << c.name;
    std::vector<long long> keys;
    // The map yields its keys in ascending order, so the expected lists have to be sorted as well.
    for (const auto& [key, meals] : plan.mealPlan) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(DailyNotesReader, WordInFirstLineSwitchesToRepairAndIsNeverARecord) {
  MealPlan plan;
  // The first line has no record before it to which it could be joined, so its text is discarded.
  // The list for week 7 ends at seven notes, which drops "beyond".
  ASSERT_TRUE(readText(plan, readDailyNotes, "\nnotes;x\n7;Mon;Tue;;;;;Sun;beyond").ok);
  ASSERT_EQ(plan.dailyNotes.size(), 1u);
  EXPECT_EQ(plan.dailyNotes.at(7), (TextList{"Mon", "Tue", "", "", "", "", "Sun"}));
}

TEST(SnackReaders, PairsOfSnackKeyAndTextWithAMissingLastText) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readSnacks, "\n7;1.0.0;Apple;1.0.1").ok);
  EXPECT_EQ(plan.snackPlan.at(7), (SnackWeek{{"1.0.0", "Apple"}, {"1.0.1", ""}}));

  // The repeated snack key takes the later text. The closing ";" leaves one more empty field,
  // which is read as a key without text and gives the pair of empty strings.
  ASSERT_TRUE(readText(plan, readSnackDetails, "\n7;1.0.0;a;1.0.0;b#SEMICOLON#c;").ok);
  EXPECT_EQ(plan.snackPlanDetail.at(7), (SnackWeek{{"1.0.0", "b;c"}, {"", ""}}));
}

TEST(SnackReaders, ReaderEmptiesItsCollectionBeforeReading) {
  MealPlan plan;
  // The old entries use key 1, which the new text does not contain, so only real clearing can
  // remove them. An empty text also counts as a successful read and leaves the notes empty.
  plan.snackPlan[1]["1.0.0"] = "stale";
  plan.dailyNotes[1] = {"stale"};
  ASSERT_TRUE(readText(plan, readSnacks, "\n7;1.0.0;Apple").ok);
  ASSERT_TRUE(readText(plan, readDailyNotes, "").ok);
  EXPECT_EQ(plan.snackPlan.count(1), 0u);
  EXPECT_TRUE(plan.dailyNotes.empty());
}

// "\r\n", a lone "\r" and "\n" each end a line, and the blank lines between or after records add
// nothing, which leaves the weeks 7, 14 and 21.
TEST(WeekKeyedReaders, LineBreaksOfEveryKindSplitRecords) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readWeekPlanner, "\r\n7;a\r14;b\n\n21;c\r\n").ok);
  EXPECT_EQ(plan.mealPlan.size(), 3u);
}

}  // namespace
}  // namespace mensaro::store
