// The readers of the single-text lists, over in-memory file texts.

#include "store_test_support.h"

namespace mensaro::store {
namespace {

using testing::readText;

// Each reader that fills one list of texts, over one file text.
TEST(SingleListReaders, KeepWhatTheirFileRulesKeep) {
  // The pointer to member lets one loop check a different list for each reader through
  // plan.*c.list. The function pointer limits the table to readers with this two-argument
  // signature.
  struct Case {
    const char* name;
    Status (*reader)(MealPlan&, LineSource&);
    std::string_view text;
    TextList MealPlan::*list;
    TextList expected;
  };
  // The rules look alike but differ in detail. Categories drop a text only if it starts with
  // "test", while stores drop it wherever the word occurs, so "My tests" survives only as a
  // category. Suggestions ignore case when comparing, even for "Ä" and "É", but categories and
  // stores do not. Shopping suggestions test for "null" before trimming, which is why " null" is
  // kept as "null".
  const Case cases[] = {
      {"suggestions skip texts equal to an earlier one trimmed and lower-cased", readSuggestions,
       "\n Curry \n\tcurry\nÄrzte Eintopf\närzte eintopf\nÉCLAIR\néclair\nMilk#SEMICOLON#Tea\nmilk;tea",
       &MealPlan::suggestions, {"Curry", "Ärzte Eintopf", "ÉCLAIR", "Milk;Tea"}},
      {"imported recipes are trimmed and decoded, duplicates kept", readImportedRecipes,
       "\n Stew \nStew\nA#SEMICOLON#B", &MealPlan::importedRecipes, {"Stew", "Stew", "A;B"}},
      {"categories skip duplicates and texts starting with test", readCategories,
       "\n  Testing  \nMy tests\nSoups\n Soups\nsoups\nTEST kitchen\nA#SEMICOLON#B\nA;B",
       &MealPlan::categories, {"My tests", "Soups", "soups", "A;B"}},
      {"stores skip empty, null, test and duplicates without decoding", readStores,
       "\n   \nnull\nMy tests\nLIDL TEST\nMarket\n Market \nA#SEMICOLON#B\nmarket", &MealPlan::stores,
       {"Market", "A#SEMICOLON#B", "market"}},
      {"shopping sections drop null and later duplicates, texts unchanged", readShoppingSections,
       "\na\nb\na\nnull\n b \n#SEMICOLON#", &MealPlan::shoppingSections, {"a", "b", " b ", "#SEMICOLON#"}},
      {"fridge sections drop later duplicates", readFridgeSections, "\nx\nx", &MealPlan::fridgeSections, {"x"}},
      {"shopping suggestions are trimmed and decoded, null skipped", readShoppingSuggestions,
       "\n Milk \nnull\nMilk\n null", &MealPlan::shoppingSuggestions, {"Milk", "Milk", "null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh plan for each case keeps texts stored by one reader out of the next check.
    MealPlan plan;
    EXPECT_TRUE(readText(plan, c.reader, c.text).ok);
    EXPECT_EQ(plan.*c.list, c.expected);
  }
}

TEST(SuggestionsReader, ASuccessfulReadClassifiesTheSuggestions) {
  MealPlan plan;
  plan.mealPlan[7] = TextList(21);
  plan.mealPlan[7][0] = "Porridge";
  // The meals must be in place before this read, because classifying the suggestions looks at what
  // is planned. Porridge stands in slot 0, which counts as breakfast, so it is offered there
  // alone. Curry is planned nowhere and goes into all three lists.
  ASSERT_TRUE(readText(plan, readSuggestions, "\nPorridge\nCurry").ok);
  EXPECT_EQ(plan.breakfastSuggestions, (TextList{"Porridge", "Curry"}));
  EXPECT_EQ(plan.lunchDinnerSuggestions, (TextList{"Curry"}));
  EXPECT_EQ(plan.snackSuggestions, (TextList{"Curry"}));
}

// The entry at one index of extras belongs to the same index of extraDetails. Soup therefore gets
// an empty detail, without which "a\nb" would move from Pie to Soup. For the same reason the
// repeated Stew is dropped together with its "other".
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
