// Reading one day of the plan: extra main dishes from detail tags, snack
// order, and stored data that is not what the writers produce.

#include "day_widget/entry_builder.h"

#include <gtest/gtest.h>

namespace mensaro::day_widget {
namespace {

using Texts = std::vector<std::string>;

TEST(MainDishes, FollowTheLeadingTagsOnly) {
  struct Case {
    const char* detail;
    Texts dishes;
  } cases[] = {
      {"#PREPTIME{10}#COOKTIME{20}#MAIN{Salad#Bread}Stir well", {"Salad", "Bread"}},
      {"#MAIN{}", {}},
      {"Note #MAIN{Salad}", {}},
      {"#MAIN{Salad##Bread}", {"Salad", "", "Bread"}},
      {"#MAIN{#}", {"", ""}},
      {"#PREPTIME{1}#COOKTIME{2}#CALORIES{3}#PROTEIN{4}#CARBS{5}#FAT{6}#FIBER{7}#SUGAR{8}"
       "#SATFAT{9}#UNSATFAT{10}#PORTIONS{4}#MAIN{Rice}",
       {"Rice"}},
      {"#COOKTIME{30}#PREPTIME{15}#MAIN{Rice}", {}},  // out of order: recognition stops
      {"#STARTER{Soup}#MAIN{Rice}", {}},
      {"#MAIN{Rice}#DESSERT{Fruit}", {"Rice"}},
      {"", {}},
      // Tags the writer always closes, here left open: no dishes, no crash.
      {"#PREPTIME{10", {}},
      {"#PREPTIME{10#MAIN{Rice", {}},
      {"#MAIN{Rice#Salad", {}},
      {"#PREPTIME{10}#MAIN{", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mainDishes(c.detail), c.dishes) << c.detail;
  }
  EXPECT_EQ(withMainDishes("Pasta", "#PREPTIME{10}#COOKTIME{20}#MAIN{Salad#Bread}Stir well"),
            "Pasta - Salad - Bread");
  EXPECT_EQ(withMainDishes("Pasta", "#MAIN{Salad##Bread}"), "Pasta - Salad -  - Bread");
}

TEST(SnackList, NumericOrderWithinDayAndSlot) {
  const store::SnackWeek week = {
      {"3.0.10", "ten"},  {"3.0.2", "two"},     {"3.-1.0", "early"}, {"3.1.0", "slot1"},
      {"4.0.0", "next"},  {"3.0.-1", "minus"},  {"3.0.+5", "plus"},  {"13.0.0", "day13"},
      {"3.0.x", "bad"},   {"3.0.", "empty"},    {"3.0.1.5", "dots"}, {"3.0.99999999999999999999", "huge"},
      {"3.0.+-1", "signs"}, {"3.-1.x", "bad2"},
  };
  EXPECT_EQ(snackList(week, 2, 0), (Texts{"minus", "two", "plus", "ten"}));
  EXPECT_EQ(snackList(week, 2, -1), (Texts{"early"}));
  EXPECT_EQ(snackList(week, 2, 1), (Texts{"slot1"}));
  EXPECT_EQ(snackList(week, 2, 2), Texts{});
  EXPECT_EQ(snackList(week, 3, 0), (Texts{"next"}));
  EXPECT_EQ(snackList(week, 0, 0), Texts{});  // "1.0." does not match "13.0.0"
}

TEST(SnackList, KeysSharingAnOrderAreBothKept) {
  const store::SnackWeek week = {{"1.0.2", "a"}, {"1.0.02", "b"}, {"1.0.1", "c"}};
  EXPECT_EQ(snackList(week, 0, 0), (Texts{"c", "b", "a"}));
}

TEST(ReadDay, ShortOrMissingListsGiveWhatIsThere) {
  store::WeekTexts meals = {{100, {"B0", "L0", "D0", "B1", "L1"}}};  // shorter than 21
  store::WeekTexts details = {{100, {"#MAIN{x}", "", "", "#MAIN{Toast}", "#MAIN{Soup}"}}};
  store::SnackPlan snacks = {{100, {{"2.0.0", "apple"}}}};

  DayTexts d = readDay(meals, details, snacks, 100, 1);
  EXPECT_EQ(d.breakfast, "B1");
  EXPECT_EQ(d.lunch, "L1");
  EXPECT_EQ(d.dinner, "");
  EXPECT_EQ(d.snacks[1], Texts{"apple"});

  // The detail list reaches base + 2: dishes are added.
  details[100].push_back("#MAIN{Pie}");
  d = readDay(meals, details, snacks, 100, 1);
  EXPECT_EQ(d.breakfast, "B1 - Toast");
  EXPECT_EQ(d.lunch, "L1 - Soup");
  EXPECT_EQ(d.dinner, " - Pie");

  d = readDay(meals, details, snacks, 100, 6);  // beyond the list
  EXPECT_EQ(d.breakfast, "");

  d = readDay(meals, details, snacks, 107, 1);  // no such week
  EXPECT_EQ(d.breakfast, "");
  EXPECT_TRUE(d.snacks[1].empty());

  meals[107] = Texts(21, "x");  // details for the week missing: no dishes
  EXPECT_EQ(readDay(meals, details, snacks, 107, 0).breakfast, "x");

  EXPECT_EQ(readDay(meals, details, snacks, 100, 7).breakfast, "");  // offset out of range
  EXPECT_EQ(readDay(meals, details, snacks, 100, -1).breakfast, "");
}

}  // namespace
}  // namespace mensaro::day_widget
