// Files written by the serializers read back to the same collections, and a
// load followed by a save leaves every file byte for byte unchanged. Checked as
// a property on generated stores, plus the documented exceptions.

#include "store/serializers.h"
#include "tests/store/plan_generator.h"
#include "tests/store/save_test_support.h"

namespace mensaro::store {
namespace {

using testing::kAllFiles;
using testing::PlanGenerator;
using testing::SaveTest;

class RoundTripTest : public SaveTest {
 protected:
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> texts;
    for (const char* file : kAllFiles) texts[file] = fileText(file);
    return texts;
  }
};

// Every collection that has a file, compared one by one for clear messages.
void expectSameCollections(const MealPlan& a, const MealPlan& b, const std::string& where) {
#define MENSARO_EXPECT_FIELD(field) EXPECT_EQ(a.field, b.field) << where << ": " #field
  MENSARO_EXPECT_FIELD(mealPlan);
  MENSARO_EXPECT_FIELD(detailPlan);
  MENSARO_EXPECT_FIELD(extras);
  MENSARO_EXPECT_FIELD(extraDetails);
  MENSARO_EXPECT_FIELD(snackPlan);
  MENSARO_EXPECT_FIELD(snackPlanDetail);
  MENSARO_EXPECT_FIELD(dailyNotes);
  MENSARO_EXPECT_FIELD(suggestions);
  MENSARO_EXPECT_FIELD(categories);
  MENSARO_EXPECT_FIELD(recipeMapping);
  MENSARO_EXPECT_FIELD(ingredientsList);
  MENSARO_EXPECT_FIELD(categoriesMapping);
  MENSARO_EXPECT_FIELD(recipeInstructions);
  MENSARO_EXPECT_FIELD(recipeRatings);
  MENSARO_EXPECT_FIELD(importedRecipes);
  MENSARO_EXPECT_FIELD(mealRules);
  MENSARO_EXPECT_FIELD(oldShoppingList);
  MENSARO_EXPECT_FIELD(shoppingList);
  MENSARO_EXPECT_FIELD(fridgeList);
  MENSARO_EXPECT_FIELD(stores);
  MENSARO_EXPECT_FIELD(shoppingSections);
  MENSARO_EXPECT_FIELD(fridgeSections);
  MENSARO_EXPECT_FIELD(shoppingSuggestions);
  MENSARO_EXPECT_FIELD(sectionMapping);
  MENSARO_EXPECT_FIELD(fridgeSectionMapping);
  MENSARO_EXPECT_FIELD(imageMapping);
  MENSARO_EXPECT_FIELD(imageSyncMapping);
  MENSARO_EXPECT_FIELD(shoppingPricing);
#undef MENSARO_EXPECT_FIELD
}

TEST_F(RoundTripTest, GeneratedStoresReadBackAndSaveIdentically) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    PlanGenerator generator(seed);
    auto original = generator.plan(seed % 4 == 0 ? 12 : 4);
    ASSERT_FALSE(original->saveAllFiles(false, false));
    const auto written = files();

    auto loaded = load();
    ASSERT_TRUE(loaded);
    const std::string where = "seed " + std::to_string(seed);
    expectSameCollections(*original, *loaded, where);

    ASSERT_FALSE(loaded->saveAllFiles(false, false));
    EXPECT_EQ(files(), written) << where;
    if (::testing::Test::HasFailure()) break;
  }
}

// Escaped texts that the plain reading of the old writer split apart: an item
// named "Milk; 2%" came back as the key "Milk" with the value "2%".
TEST_F(RoundTripTest, MappingsAndShoppingSuggestionsKeepSemicolonsAndLineBreaks) {
  auto plan = MealPlan::create();
  plan->sectionMapping = {{"Milk; 2%", "dairy"}};
  plan->fridgeSectionMapping = {{"Cheese", "top;shelf"}};
  plan->imageMapping = {{"Eggs\nfree range", "egg"}};
  plan->imageSyncMapping = {{"Tea", "cup;hot"}};
  plan->shoppingSuggestions = {"Milk; 2%", "Two\nlines"};
  ASSERT_FALSE(plan->saveAllFiles(true, false));
  EXPECT_EQ(fileText(kShoppingSectionMappingFile), "\nMilk#SEMICOLON# 2%;dairy");
  auto loaded = load();
  EXPECT_EQ(loaded->sectionMapping, plan->sectionMapping);
  EXPECT_EQ(loaded->fridgeSectionMapping, plan->fridgeSectionMapping);
  EXPECT_EQ(loaded->imageMapping, plan->imageMapping);
  EXPECT_EQ(loaded->imageSyncMapping, plan->imageSyncMapping);
  EXPECT_EQ(loaded->shoppingSuggestions, plan->shoppingSuggestions);
}

TEST_F(RoundTripTest, DocumentedExceptions) {
  auto plan = MealPlan::create();
  TextList meals(21);
  meals[0] = "Oats";
  plan->mealPlan = {{19723, meals}};                         // no details: 21 empty come back
  plan->dailyNotes = {{19723, {}}, {19730, TextList(7, "n")}};  // an empty list: a bare key
  plan->snackPlan = {{19723, {}}, {19730, {{"1.0.0", "A"}}}};   // an empty map: a bare key
  plan->recipeMapping = {{"None", {}}, {"One", {""}}};       // no entries: one empty entry
  plan->recipeRatings = {{"Zero", 0}};                       // not written
  plan->stores = {"Corner", ""};                             // the empty line is no record
  plan->extras = {"", "Stew"};
  plan->extraDetails = {"lost", "slow"};                     // an empty dish goes with its detail
  ASSERT_FALSE(plan->saveAllFiles(false, false));
  auto loaded = load();
  EXPECT_EQ(loaded->detailPlan, (WeekTexts{{19723, TextList(21)}}));
  EXPECT_EQ(loaded->dailyNotes, (WeekTexts{{19730, TextList(7, "n")}}));
  EXPECT_EQ(loaded->snackPlan, (SnackPlan{{19730, {{"1.0.0", "A"}}}}));
  EXPECT_EQ(loaded->recipeMapping, (std::map<std::string, TextList>{{"None", {""}}, {"One", {""}}}));
  EXPECT_TRUE(loaded->recipeRatings.empty());
  EXPECT_EQ(loaded->stores, TextList{"Corner"});
  EXPECT_EQ(loaded->extras, TextList{"Stew"});
  EXPECT_EQ(loaded->extraDetails, TextList{"slow"});
  // The second save is stable from here on.
  const auto once = files();
  ASSERT_FALSE(loaded->saveAllFiles(false, false));
  auto twice = files();
  EXPECT_EQ(twice[kWeekPlannerFile], once.at(kWeekPlannerFile));
  EXPECT_NE(twice[kDailyNotesFile], once.at(kDailyNotesFile));  // the bare key is gone
  EXPECT_EQ(twice[kDailyNotesFile], "\n19730;n;n;n;n;n;n;n");
}

}  // namespace
}  // namespace mensaro::store
