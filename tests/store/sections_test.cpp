/*
 * Fills in the default shopping and fridge sections of a plan and compares the complete lists. An
 * empty list receives the localized names, while a list that has entries keeps them and at most
 * gains "[none]".
 */
#include "store_test_support.h"

namespace mensaro::store {
namespace {

using testing::StoreTest;

class SectionsTest : public StoreTest {};

TEST_F(SectionsTest, EmptyListsGetTheLocalizedDefaults) {
  MealPlan plan;
  plan.defaultShoppingSections();
  plan.defaultFridgeSections();
  EXPECT_EQ(plan.shoppingSections,
            (TextList{"[none]", "Deli", "Bakery", "Meat", "Fish", "Vegetables", "Fruits",
                      "Condiments", "Diet", "Dairy", "Frozen", "Sweets", "Chips", "Drinks", "Baby",
                      "Pets", "Non-food", "Other"}));
  EXPECT_EQ(plan.fridgeSections, (TextList{"[none]", "Fridge", "Freezer", "Pantry"}));
}

TEST_F(SectionsTest, DutchDefaults) {
  // Must come before the two default calls, which take the names in the language set here.
  setenv("LANGUAGE", "nl", 1);
  MealPlan plan;
  plan.defaultShoppingSections();
  plan.defaultFridgeSections();
  ASSERT_EQ(plan.shoppingSections.size(), 18u);
  EXPECT_EQ(plan.shoppingSections[5], "Groenten");
  EXPECT_EQ(plan.fridgeSections, (TextList{"[none]", "Koelkast", "Vriezer", "Voorraadkast"}));
}

TEST_F(SectionsTest, NoneIsAddedInFrontOnlyWhenMissing) {
  MealPlan plan;
  plan.shoppingSections = {"Drinks"};
  // "[none]" is present at the end, so the list must stay untouched: the entry is neither moved to
  // the front nor added twice.
  plan.fridgeSections = {"a", "b", "[none]"};
  plan.defaultShoppingSections();
  plan.defaultFridgeSections();
  EXPECT_EQ(plan.shoppingSections, (TextList{"[none]", "Drinks"}));
  EXPECT_EQ(plan.fridgeSections, (TextList{"a", "b", "[none]"}));
}

}  // namespace
}  // namespace mensaro::store
