/*
 * Pins down two things: which dishes are read out of the #TAG{...} run at the head of a detail
 * text, and how classifySuggestions spreads the suggestions over the breakfast, lunch/dinner and
 * snack lists. The second builds on the first, because dishes named in details count as used in
 * their slot. The plans are filled by hand and the lists compared directly, so the tests neither
 * load files nor drain queues.
 */
#include "store/tags.h"

#include "store_test_support.h"

namespace mensaro::store {
namespace {

// Tags are recognised only in their fixed order from the very start of the text, so a leading
// note, COOKTIME before PREPTIME or MAIN after DESSERT ends the reading there.
TEST(ExtraDishes, ReadsMainStarterAndDessertAfterTheSkippedTags) {
  struct Case {
    std::string detail;
    TextList dishes;
  } cases[] = {
      {"#PREPTIME{15}#COOKTIME{30}#CALORIES{450}#MAIN{Rice#Salad}#DESSERT{Fruit}Serve hot",
       {"Rice", "Salad", "Fruit"}},
      {"#MAIN{}#STARTER{}", {""}},
      {"#COOKTIME{30}#PREPTIME{15}#MAIN{Rice}", {}},
      {"#MAIN{Rice##Salad}", {"Rice", "", "Salad"}},
      {"Note #MAIN{Rice}", {}},
      {"#PREPTIME{15}Then #MAIN{Rice}", {}},
      {"#PREPTIME{1}#COOKTIME{2}#CALORIES{3}#PROTEIN{4}#CARBS{5}#FAT{6}#FIBER{7}#SUGAR{8}"
       "#SATFAT{9}#UNSATFAT{10}#PORTIONS{4}#MAIN{A}#STARTER{B}#DESSERT{C}",
       {"A", "B", "C"}},
      {"#DESSERT{Cake}#MAIN{Rice}", {"Cake"}},
      {"#STARTER{Soup}#DESSERT{}", {"Soup", ""}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MealPlan::extraDishes(c.detail), c.dishes) << c.detail;
}

// A tag opening without "}" after it is not a tag; what came before stays.
TEST(ExtraDishes, UnclosedTagEndsTheRecognition) {
  struct Case {
    std::string detail;
    TextList dishes;
    // mainDishes must stop at the same place, yet give only the dishes of #MAIN: with Rice and
    // Soup read, mains is just Rice.
    TextList mains;
  } cases[] = {
      {"#PREPTIME{15", {}, {}},
      {"#MAIN{Rice#Salad", {}, {}},
      {"#MAIN{Rice}#STARTER{Soup", {"Rice"}, {"Rice"}},
      {"#MAIN{Rice}#STARTER{Soup}#DESSERT{Cake", {"Rice", "Soup"}, {"Rice"}},
      {"#PREPTIME{", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MealPlan::extraDishes(c.detail), c.dishes) << c.detail;
    EXPECT_EQ(mainDishes(c.detail), c.mains) << c.detail;
  }
}

TEST(ClassifySuggestions, SortsSuggestionsByTheMealsThatUseThem) {
  MealPlan plan;
  // A week has 21 slots, three a day: slot % 3 is 0 for breakfast, 1 for lunch and 2 for dinner.
  // Slot 4 is therefore the second day's lunch.
  plan.mealPlan[7] = TextList(21);
  plan.mealPlan[7][0] = "Porridge";
  plan.mealPlan[7][4] = "Soup";
  plan.snackPlan[7]["1.0.0"] = "Apple";
  // Curry is used by no meal and so lands in all three lists; "soup " matches Soup but keeps its
  // own spelling.
  plan.suggestions = {"Porridge", "soup ", "Apple", "Curry"};
  plan.classifySuggestions();
  EXPECT_EQ(plan.breakfastSuggestions, (TextList{"Porridge", "Curry"}));
  EXPECT_EQ(plan.lunchDinnerSuggestions, (TextList{"soup ", "Curry"}));
  EXPECT_EQ(plan.snackSuggestions, (TextList{"Apple", "Curry"}));
}

TEST(ClassifySuggestions, DishesOfDetailsCountAndMatchingIgnoresUnicodeCase) {
  MealPlan plan;
  plan.detailPlan[7] = TextList(21);
  plan.detailPlan[7][3] = "#MAIN{Ärzte Salat}#DESSERT{Crème}";  // breakfast of day 1
  plan.detailPlan[7][5] = "#STARTER{Soup}";                      // dinner
  plan.snackPlanDetail[7]["1.0.0"] = "#MAIN{Nuts}";
  plan.mealPlan[14] = TextList(21);
  plan.mealPlan[14][0] = "Soup";  // breakfast too
  // Soup is a dinner starter in week 7 and a breakfast in week 14, so it belongs to two lists.
  plan.suggestions = {"ärzte salat", "CRÈME", "Soup", "nuts", "Other"};
  plan.classifySuggestions();
  EXPECT_EQ(plan.breakfastSuggestions, (TextList{"ärzte salat", "CRÈME", "Soup", "Other"}));
  EXPECT_EQ(plan.lunchDinnerSuggestions, (TextList{"Soup", "Other"}));
  EXPECT_EQ(plan.snackSuggestions, (TextList{"nuts", "Other"}));
}

// Names written differently but with one key share the meals of them all.
TEST(ClassifySuggestions, NamesWithOneKeyShareTheirMeals) {
  MealPlan plan;
  plan.mealPlan[7] = TextList(21);
  plan.mealPlan[7][0] = " SOUP";  // breakfast
  plan.snackPlan[7]["1.0.0"] = "soup\t";
  plan.detailPlan[7] = TextList(21);
  plan.detailPlan[7][1] = "#MAIN{Soup}";  // lunch
  plan.suggestions = {"Soup", "Tea"};
  plan.classifySuggestions();
  EXPECT_EQ(plan.breakfastSuggestions, (TextList{"Soup", "Tea"}));
  EXPECT_EQ(plan.lunchDinnerSuggestions, (TextList{"Soup", "Tea"}));
  EXPECT_EQ(plan.snackSuggestions, (TextList{"Soup", "Tea"}));
}

TEST(ClassifySuggestions, NotifiesObserversBeforeAssigning) {
  MealPlan plan;
  plan.suggestions = {"Curry"};
  int calls = 0;
  // Finding the breakfast list still empty on the first call shows that the notice precedes the
  // assignment.
  plan.addWillChangeObserver([&](const MealPlan& p) {
    if (calls++ == 0) {
      EXPECT_TRUE(p.breakfastSuggestions.empty());
    }
  });
  plan.classifySuggestions();
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace mensaro::store
