// The readers of the single-text lists, over in-memory file texts.

#include "store_test_support.h"

namespace mensaro::store {
namespace {

using testing::readText;

TEST(SuggestionsReader, SkipsTextsEqualToAnEarlierOneTrimmedAndLowerCased) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readSuggestions,
                       "\n Curry \n\tcurry\nÄrzte Eintopf\närzte eintopf\nÉCLAIR\néclair\n"
                       "Milk#SEMICOLON#Tea\nmilk;tea")
                  .ok);
  EXPECT_EQ(plan.suggestions, (TextList{"Curry", "Ärzte Eintopf", "ÉCLAIR", "Milk;Tea"}));
}

TEST(SuggestionsReader, ASuccessfulReadClassifiesTheSuggestions) {
  MealPlan plan;
  plan.mealPlan[7] = TextList(21);
  plan.mealPlan[7][0] = "Porridge";
  ASSERT_TRUE(readText(plan, readSuggestions, "\nPorridge\nCurry").ok);
  EXPECT_EQ(plan.breakfastSuggestions, (TextList{"Porridge", "Curry"}));
  EXPECT_EQ(plan.lunchDinnerSuggestions, (TextList{"Curry"}));
  EXPECT_EQ(plan.snackSuggestions, (TextList{"Curry"}));
}

TEST(ImportedRecipesReader, TrimsDecodesAndKeepsDuplicates) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readImportedRecipes, "\n Stew \nStew\nA#SEMICOLON#B").ok);
  EXPECT_EQ(plan.importedRecipes, (TextList{"Stew", "Stew", "A;B"}));
}

TEST(CategoriesReader, SkipsDuplicatesAndTextsStartingWithTest) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readCategories,
                       "\n  Testing  \nMy tests\nSoups\n Soups\nsoups\nTEST kitchen\nA#SEMICOLON#B\nA;B")
                  .ok);
  EXPECT_EQ(plan.categories, (TextList{"My tests", "Soups", "soups", "A;B"}));
}

TEST(StoresReader, SkipsEmptyNullTestAndDuplicatesWithoutDecoding) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readStores,
                       "\n   \nnull\nMy tests\nLIDL TEST\nMarket\n Market \nA#SEMICOLON#B\nmarket")
                  .ok);
  EXPECT_EQ(plan.stores, (TextList{"Market", "A#SEMICOLON#B", "market"}));
}

TEST(SectionsReaders, DropNullAndLaterDuplicatesKeepingTextsUnchanged) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readShoppingSections, "\na\nb\na\nnull\n b \n#SEMICOLON#").ok);
  EXPECT_EQ(plan.shoppingSections, (TextList{"a", "b", " b ", "#SEMICOLON#"}));
  ASSERT_TRUE(readText(plan, readFridgeSections, "\nx\nx").ok);
  EXPECT_EQ(plan.fridgeSections, (TextList{"x"}));
}

TEST(ShoppingSuggestionsReader, TrimsDecodesAndSkipsNull) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readShoppingSuggestions, "\n Milk \nnull\nMilk\n null").ok);
  EXPECT_EQ(plan.shoppingSuggestions, (TextList{"Milk", "Milk", "null"}));
}

TEST(ReserveReader, KeepsDishesAndDetailsParallelAndSkipsKnownDishes) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readReserve,
                       "\nStew;#MAIN{Rice}\nnull\nStew;other\nSoup\nPie;a#newline#b;ignored")
                  .ok);
  EXPECT_EQ(plan.extras, (TextList{"Stew", "Soup", "Pie"}));
  EXPECT_EQ(plan.extraDetails, (TextList{"#MAIN{Rice}", "", "a\nb"}));
}

}  // namespace
}  // namespace mensaro::store
