/*
 * Checks the appliers for shopping and recipe messages, which choose the collection to change from
 * the payload's prefix. The tests mostly apply several payloads to one plan in turn, so later
 * expectations build on earlier ones. The collections differ in whether they replace or merge and
 * in what a bare prefix means, and these differences are what the tests hold in place.
 */
#include "sync/appliers.h"

#include <gtest/gtest.h>

namespace mensaro::sync {
namespace {

using store::Rows;
using store::TextList;

TEST(ApplyShoppingChanges, Lists) {
  MealPlan plan;
  plan.shoppingList = {{"Old", "1"}};
  plan.fridgeList = {{"Old", "1", "", ""}};
  plan.stores = {"Aldi"};

  // Items replace the whole list. Outer blanks are trimmed, a name alone gets an empty quantity,
  // and a row of three fields is padded to four.
  applyShoppingChanges("ShoppingItems+\n  Milk;2  \nBread\nEggs;6;x\nA#SEMICOLON#B;1\n", plan);
  EXPECT_EQ(plan.shoppingList,
            (Rows{{"Milk", "2"}, {"Bread", ""}, {"Eggs", "6", "x", ""}, {"A;B", "1"}}));
  // For items and fridge items a bare prefix means that the list is empty now, so it clears them.
  applyShoppingChanges("ShoppingItems+", plan);
  EXPECT_TRUE(plan.shoppingList.empty());

  applyShoppingChanges("FridgeItems+\nEgg\nCheese;1;;", plan);
  EXPECT_EQ(plan.fridgeList, (Rows{{"Egg", ""}, {"Cheese", "1", "", ""}}));
  applyShoppingChanges("FridgeItems+", plan);
  EXPECT_TRUE(plan.fridgeList.empty());

  // Stores are merged instead: a bare prefix changes nothing, trimmed names are added once, and
  // #SEMICOLON# stays undecoded.
  applyShoppingChanges("Stores+", plan);
  EXPECT_EQ(plan.stores, TextList({"Aldi"}));
  applyShoppingChanges("Stores+\nLidl\n Aldi \nnull\n\nMy#SEMICOLON#Shop", plan);
  EXPECT_EQ(plan.stores, TextList({"Aldi", "Lidl", "My#SEMICOLON#Shop"}));
}

TEST(ApplyShoppingChanges, Sections) {
  MealPlan plan;
  plan.shoppingSections = {"[none]", "Old"};
  applyShoppingChanges("Sections+", plan);
  EXPECT_EQ(plan.shoppingSections, TextList({"[none]", "Old"}));
  // Old is replaced and the second Fruit dropped, but the stored "[none]" keeps its place in front
  // although the message lacks it. If the message does name it, as for the fridge, it stays where
  // it was sent.
  applyShoppingChanges("Sections+\nFruit\nBakery\nFruit\nnull", plan);
  EXPECT_EQ(plan.shoppingSections, TextList({"[none]", "Fruit", "Bakery"}));
  applyShoppingChanges("FridgeSections+\nDairy\n[none]", plan);
  EXPECT_EQ(plan.fridgeSections, TextList({"Dairy", "[none]"}));
  // Lines without a usable name are not the same as a bare prefix: the list is emptied, "[none]"
  // included.
  applyShoppingChanges("Sections+\nnull\n", plan);
  EXPECT_TRUE(plan.shoppingSections.empty());
}

TEST(ApplyShoppingChanges, Pricing) {
  MealPlan plan;
  plan.shoppingPricing = {{"Old", "kg", 1.0}};
  applyShoppingChanges("ShoppingPricing+", plan);
  EXPECT_EQ(plan.shoppingPricing.size(), 1u);
  // A price needs three fields and a number in the third, so Bread and Eggs are dropped. A fourth
  // field is ignored, and Old goes with the replaced list.
  applyShoppingChanges("ShoppingPricing+\nMilk;l;1.2\nBread;pc\nEggs;pc;cheap\nTea;g;0.5;extra",
                       plan);
  EXPECT_EQ(plan.shoppingPricing,
            (std::vector<store::ShoppingPricing>{{"Milk", "l", 1.2}, {"Tea", "g", 0.5}}));
}

TEST(ApplyShoppingChanges, UnknownPrefixChangesNothing) {
  MealPlan plan;
  plan.shoppingList = {{"Milk", "1"}};
  // Prefixes are case-sensitive. A looser match would do harm, since an items message replaces the
  // stored list.
  for (const char* payload : {"", "shoppingitems+\nX;1", "Shopping", "Recipe+\nA;b"}) {
    applyShoppingChanges(payload, plan);
  }
  EXPECT_EQ(plan.shoppingList, (Rows{{"Milk", "1"}}));
}

TEST(ApplyRecipeChanges, RecipesAndSuggestions) {
  MealPlan plan;
  plan.suggestions = {"  pancakes "};
  // Ingredients are separated by ":::". New names join the suggestions, compared without case or
  // outer blanks: "  pancakes " already covers Pancakes and is left as written. A blank name or a
  // line without a second field adds nothing.
  applyRecipeChanges("Recipe+\nPancakes;flour:::milk\nSoup;water\n   ;x\nOnlyName\nNew#SEMICOLON#One;a",
                     plan);
  EXPECT_EQ(plan.recipeMapping.at("Pancakes"), TextList({"flour", "milk"}));
  EXPECT_EQ(plan.recipeMapping.at("Soup"), TextList({"water"}));
  EXPECT_EQ(plan.recipeMapping.at("New;One"), TextList({"a"}));
  EXPECT_EQ(plan.recipeMapping.size(), 3u);
  EXPECT_EQ(plan.suggestions, TextList({"  pancakes ", "Soup", "New;One"}));

  applyRecipeChanges("InstructRecipe+\nSoup;Boil#newline#Serve\nStew;Simmer", plan);
  EXPECT_EQ(plan.recipeInstructions.at("Soup"), "Boil\nServe");
  applyRecipeChanges("CatMap+\nStew;Dinner", plan);
  EXPECT_EQ(plan.categoriesMapping.at("Stew"), "Dinner");
  // Stew is named by two messages but suggested once.
  EXPECT_EQ(plan.suggestions, TextList({"  pancakes ", "Soup", "New;One", "Stew"}));
}

TEST(ApplyRecipeChanges, Ratings) {
  MealPlan plan;
  plan.recipeRatings = {{"Soup", 3}, {"Stew", 2}, {"Pie", 4}};
  // Ratings above 5 are capped, so 9 becomes 5. Stew with 0 and Pie with a word end up without an
  // entry, and " 3" with its blank is not read as a number.
  applyRecipeChanges("RecipeRatings+\nSoup;9\nStew;0\nPie;good\nTart;2\nOnly\nCake; 3", plan);
  EXPECT_EQ(plan.recipeRatings, (std::map<std::string, long long>{{"Soup", 5}, {"Tart", 2}}));
}

TEST(ApplyRecipeChanges, DeleteRemovesEverywhere) {
  MealPlan plan;
  plan.recipeMapping = {{"Soup;Hot", {"water"}}, {"Stew", {"beef"}}};
  plan.recipeInstructions = {{"Soup;Hot", "Boil"}};
  plan.categoriesMapping = {{"Soup;Hot", "Lunch"}};
  plan.recipeRatings = {{"Soup;Hot", 4}};
  plan.suggestions = {"soup;hot", "Stew", "SOUP;HOT"};
  // The name is everything after the prefix, so its semicolon needs no escape. Suggestions are
  // removed in any letter case, every match and not just the first.
  applyRecipeChanges("RecipeDelete+Soup;Hot", plan);
  EXPECT_EQ(plan.recipeMapping.size(), 1u);
  EXPECT_TRUE(plan.recipeInstructions.empty());
  EXPECT_TRUE(plan.categoriesMapping.empty());
  EXPECT_TRUE(plan.recipeRatings.empty());
  EXPECT_EQ(plan.suggestions, TextList({"Stew"}));
  // An empty name must not delete anything.
  applyRecipeChanges("RecipeDelete+", plan);
  applyRecipeChanges("Recipe+", plan);
  EXPECT_EQ(plan.recipeMapping.size(), 1u);
}

}  // namespace
}  // namespace mensaro::sync
