// The readers of the shopping files.

#include "store_test_support.h"

namespace mensaro::store {
namespace {

using testing::readText;

// readShoppingList has an optional third parameter for the watch text. A default argument is not
// part of a function's type, so this wrapper supplies the two-argument form that readText is
// given.
Status readShoppingListOnly(MealPlan& plan, LineSource& lines) { return readShoppingList(plan, lines); }

// One field is padded to two and three fields to four, while rows of two or eight stay as they
// are. The last line holds only a tab, is trimmed to nothing and still counts as a row.
TEST(ShoppingListReader, PadsRowsDecodesAndCollectsTheRawTextForTheWatch) {
  MealPlan plan;
  std::string watch;
  TextLines lines("\n Milk \nBread;1\nEggs;x;6\nA#SEMICOLON#B;s;2;d;e;f;g;h\r\n\t");
  ASSERT_TRUE(readShoppingList(plan, lines, &watch).ok);
  EXPECT_EQ(plan.shoppingList, (Rows{{"Milk", ""},
                                     {"Bread", "1"},
                                     {"Eggs", "x", "6", ""},
                                     {"A;B", "s", "2", "d", "e", "f", "g", "h"},
                                     {"", ""}}));
  // The watch text keeps the spaces and "#SEMICOLON#" of the file, but each line ends in a single
  // "\n", including the one that ended in "\r\n" and the last, which had no line break.
  EXPECT_EQ(watch, " Milk \nBread;1\nEggs;x;6\nA#SEMICOLON#B;s;2;d;e;f;g;h\n\t\n");
}

TEST(ShoppingListReader, PricesRowsWithTheStoresPriceTable) {
  MealPlan plan;
  // The price table has to be filled before the list is read, since rows are priced during the
  // reading. The first row becomes 2 * 1.2 = 2.4 in six fields; "ml" has no entry, so the second
  // is only padded to four.
  plan.shoppingPricing = {{"Milk", "l", 1.2}};
  ASSERT_TRUE(readText(plan, readShoppingListOnly, "\nMilk;;2 l\nMilk;;2 ml\nBread").ok);
  EXPECT_EQ(plan.shoppingList[0], (Row{"Milk", "", "2 l", "", "", "2.4"}));
  EXPECT_EQ(plan.shoppingList[1], (Row{"Milk", "", "2 ml", ""}));
  EXPECT_EQ(plan.shoppingList[2], (Row{"Bread", ""}));
}

// The limit keeps the start of the file: of 150 rows the last one kept is number 99, not 149.
TEST(OldShoppingListReader, KeepsTheFirstHundredDistinctRows) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "\nItem " + std::to_string(i) + ";s";
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readOldShoppingList, text).ok);
  ASSERT_EQ(plan.oldShoppingList.size(), 100u);
  EXPECT_EQ(plan.oldShoppingList.back(), (Row{"Item 99", "s"}));
}

TEST(OldShoppingListReader, SkipsRowsWithTheSameNameAndSecondFieldAndIsNotPriced) {
  MealPlan plan;
  plan.shoppingPricing = {{"Milk", "", 1.0}};
  // Rows are equal when their first two fields are, whatever follows. The fields must be compared
  // separately, as "Mil;ka" and "Milk;a" would be the same text once joined. A bare "Milk" is
  // padded with an empty second field and so matches "Milk;".
  ASSERT_TRUE(readText(plan, readOldShoppingList,
                       "\nMilk;a;1\nMilk;a;2\nMilk;b\nMil;ka\nMilk\nMilk;")
                  .ok);
  EXPECT_EQ(plan.oldShoppingList, (Rows{{"Milk", "a", "1", ""}, {"Milk", "b"}, {"Mil", "ka"},
                                        {"Milk", ""}}));
}

TEST(FridgeItemsReader, PadsOneFieldRowsOnlyAndCollectsTheRawText) {
  MealPlan plan;
  std::string watch;
  TextLines lines("\nCheese\nHam;a;b\nJam;1;2;3;4");
  ASSERT_TRUE(readFridgeItems(plan, lines, &watch).ok);
  // Three fields stay three here, whereas the shopping list reader would pad them to four.
  EXPECT_EQ(plan.fridgeList, (Rows{{"Cheese", ""}, {"Ham", "a", "b"}, {"Jam", "1", "2", "3", "4"}}));
  EXPECT_EQ(watch, "Cheese\nHam;a;b\nJam;1;2;3;4\n");
}

TEST(MappingReaders, DecodeTrimAndLetLaterLinesWin) {
  using Reader = Status (*)(MealPlan&, LineSource&);
  // The four readers share one signature and one map type, so the same text and the same
  // expectation can be run against each of them.
  struct Case {
    Reader read;
    TextMap MealPlan::*map;
  } cases[] = {
      {readShoppingSectionMapping, &MealPlan::sectionMapping},
      {readFridgeSectionMapping, &MealPlan::fridgeSectionMapping},
      {readShoppingImageMapping, &MealPlan::imageMapping},
      {readShoppingImageSyncMapping, &MealPlan::imageSyncMapping},
  };
  for (const auto& c : cases) {
    MealPlan plan;
    // A line without ";" is skipped here, not added to the value above as in the recipe files.
    // Decoding comes before trimming: "#newline#v" first becomes a line break and "v", and the
    // break is then trimmed away.
    ASSERT_TRUE(readText(plan, c.read, "\n Milk ; Dairy ;x\nlonely\nMilk;Fridge\nA#SEMICOLON#B;#newline#v").ok);
    EXPECT_EQ(plan.*c.map, (TextMap{{"Milk", "Fridge"}, {"A;B", "v"}}));
  }
}

// A price written as "1.125" was read back through the quantity reading,
// which takes a point before three digits for a thousands separator, and
// came back as 1125.
TEST(PricingReader, PriceWrittenWithThreeDecimalsReadsBackUnchanged) {
  MealPlan plan;
  // A price that is not in the written form is still read where it holds a number, so "12,50"
  // gives 12.5 and "€ 3" gives 3.0. A row whose price has no number, or that has fewer than three
  // fields, is dropped rather than stored with a price of zero.
  ASSERT_TRUE(readText(plan, readShoppingPricing,
                       "\nMilk;l;1.125\nEggs;;2.0\nCheese;kg;12,50\nHam;g;€ 3\nJam;;1e-3\nBad;x;none\nShort;x")
                  .ok);
  EXPECT_EQ(plan.shoppingPricing, (std::vector<ShoppingPricing>{{"Milk", "l", 1.125},
                                                                 {"Eggs", "", 2.0},
                                                                 {"Cheese", "kg", 12.5},
                                                                 {"Ham", "g", 3.0},
                                                                 {"Jam", "", 0.001}}));
}

// Unlike the mapping readers, this one neither trims nor decodes the names, so spaces and
// "#SEMICOLON#" remain in the stored product and unit. A fourth field is ignored.
TEST(PricingReader, ProductAndUnitAreTakenAsStored) {
  MealPlan plan;
  ASSERT_TRUE(readText(plan, readShoppingPricing, "\n Milk #SEMICOLON#; l ;0.5;extra").ok);
  EXPECT_EQ(plan.shoppingPricing, (std::vector<ShoppingPricing>{{" Milk #SEMICOLON#", " l ", 0.5}}));
}

}  // namespace
}  // namespace mensaro::store
