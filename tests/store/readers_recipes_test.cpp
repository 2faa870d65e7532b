// The readers of the recipe files and the meal rules.

#include "store_test_support.h"

namespace mensaro::store {
namespace {

using testing::readText;

// A line without ";" continues the value above it and is joined to it with a line break. That test
// has to see the raw text: if "Serve#SEMICOLON# hot" were decoded first, it would become a new
// entry named "Serve". Fields after the second are ignored.
TEST(KeyValueReaders, ContinuationLinesExtendTheLastValue) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readRecipeInstructions,
                       "\nStew;Chop.;ignored\nBoil.\nServe#SEMICOLON# hot\nSoup;Heat\nCake;")
                  .ok);
  EXPECT_EQ(plan.recipeInstructions,
            (TextMap{{"Stew", "Chop.\nBoil.\nServe; hot"}, {"Soup", "Heat"}, {"Cake", ""}}));

  // A continuation before any entry belongs to the empty key.
  ASSERT_TRUE(readText(plan, readCatMapping, "\norphan\nk;v").ok);
  // The line break goes in front of each continuation even when the value is still empty, hence
  // the leading "\n".
  EXPECT_EQ(plan.categoriesMapping, (TextMap{{"", "\norphan"}, {"k", "v"}}));
}

TEST(KeyValueReaders, LaterEntryWithTheSameKeyWins) {
  MealPlan plan;
  // "more" extends the first value of k and vanishes with it when the second entry replaces that
  // value; "last" extends the replacement.
  ASSERT_TRUE(readText(plan, readCatMapping, "\nk;first\nmore\nk;second\nlast").ok);
  EXPECT_EQ(plan.categoriesMapping, (TextMap{{"k", "second\nlast"}}));
}

TEST(RecipesReader, SplitsEntriesAtTripleColonAndSkipsBlankNames) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readRecipes,
                       "\nStew;a:::b::::::c\nmore:::d\n  ;lost\nEmpty;\nOne;x#SEMICOLON#y")
                  .ok);
  // Continuation lines are joined before the entries are split, so "c" and "more" form one entry
  // and the ":::" in the second line still separates "d". The six colons after "b" are two
  // separators with an empty entry between them.
  EXPECT_EQ(plan.recipeMapping.at("Stew"), (TextList{"a", "b", "", "c\nmore", "d"}));
  // Splitting an empty value still gives one empty entry, so an empty list never comes out of this
  // reader for a stored name.
  EXPECT_EQ(plan.recipeMapping.at("Empty"), (TextList{""}));
  EXPECT_EQ(plan.recipeMapping.at("One"), (TextList{"x;y"}));
  EXPECT_EQ(plan.recipeMapping.size(), 3u);
}

// Only a number that parses is clamped: 7 becomes 5, but the twenty-digit value does not fit 64
// bits and is dropped. A leading plus sign is accepted, a leading space is not.
TEST(RecipeRatingsReader, ClampsToFiveAndDropsInvalidOrNonPositiveRatings) {
  struct Case {
    std::string line;
    std::optional<long long> stored;
  } cases[] = {
      {"Stew;3", 3},   {"Stew;7", 5},        {"Stew;0", std::nullopt},
      {"Stew; 4", std::nullopt},             {"Stew;-2", std::nullopt},
      {"Stew;+4", 4},  {"Stew;4;x", 4},      {"Stew", std::nullopt},
      {"  ;4", std::nullopt},                {"Stew;99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    MealPlan plan;
    ASSERT_TRUE(readText(plan, readRecipeRatings, "\n" + c.line).ok);
    auto it = plan.recipeRatings.find("Stew");
    std::optional<long long> stored;
    if (it != plan.recipeRatings.end()) stored = it->second;
    EXPECT_EQ(stored, c.stored) << c.line;
  }
}

// Only an empty text after the last ";" is left out, so the line gives the same two ingredients
// with or without a closing separator. "Stew;;" has one empty text between its separators, and
// that one counts.
TEST(IngredientsReader, TheTextAfterTheFinalSeparatorIsNoIngredient) {
  struct Case {
    std::string line;
    TextList ingredients;
  } cases[] = {
      {"Stew;onion;carrot;", {"onion", "carrot"}},
      {"Stew;onion;carrot", {"onion", "carrot"}},
      {"Stew;", {}},
      {"Stew", {}},
      {"Stew;;", {""}},
      {"Stew;a#SEMICOLON#b;", {"a;b"}},
  };
  for (const auto& c : cases) {
    MealPlan plan;
    ASSERT_TRUE(readText(plan, readIngredients, "\n" + c.line).ok);
    // The lookup throws if the name is absent, so the cases with no ingredients also require an
    // entry with an empty list.
    EXPECT_EQ(plan.ingredientsList.at("Stew"), c.ingredients) << c.line;
  }
}

TEST(MealRulesReader, KeepsRulesOfExactlyEightFields) {
  MealPlan plan;
  // Fields are counted before decoding. The last line has exactly seven separators; decoding its
  // "#SEMICOLON#" first would make nine fields and lose the rule. Rows of seven or nine fields are
  // dropped, not padded or cut.
  ASSERT_TRUE(readText(plan, readMealRules,
                       "\nnull\n1;2;3;4;5;6;7;8\n1;2;3;4;5;6;7\n1;2;3;4;5;6;7;8;9\na#SEMICOLON#;;;;;;;")
                  .ok);
  ASSERT_EQ(plan.mealRules.size(), 2u);
  EXPECT_EQ(plan.mealRules[0], (TextList{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(plan.mealRules[1], (TextList{"a;", "", "", "", "", "", "", ""}));
}

}  // namespace
}  // namespace mensaro::store
