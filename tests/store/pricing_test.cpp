/*
 * Runs tables of inputs through number parsing, unit extraction, price formatting and the pricing
 * of shopping rows. The last of these shows how the parts fit: the quantity text yields a number
 * and a unit, product and unit select an entry of the price table, and number times price is
 * stored in the row as text. Each table also holds the inputs that give no number or no price.
 */
#include "store/pricing.h"

#include "store_test_support.h"

#include <cmath>

namespace mensaro::store {
namespace {

// A lone point before three digits separates thousands, so "1.000" is 1000, unless the part before
// it is 0, as in "0.500". With both signs present the later one is the decimal sign: "1.234,5" and
// "1,234.5" are the same number. A dash between digits reads as a decimal point.
TEST(ParseNumber, ReadsQuantitiesTypedByUsers) {
  struct Case {
    std::string text;
    std::optional<double> number;
  } cases[] = {
      {"2", 2.0},
      {"1,5", 1.5},
      {"1.5", 1.5},
      {"1.000", 1000.0},
      {"0.500", 0.5},
      {"1.234,5", 1234.5},
      {"1,234.5", 1234.5},
      {"1.234.567", 1234567.0},
      {"2/kg", 2.0},
      {"abc/2", 2.0},  // no number before "/": the whole text
      {"€2.50", 2.5},
      {"500 g", 500.0},
      {".5", 0.5},
      {"2.", 2.0},
      {"2-3", 2.3},
      {"", std::nullopt},
      {"kg", std::nullopt},
      {"-", std::nullopt},
      {std::string(400, '9'), std::nullopt},
  };
  // The 400 nines exceed the range of a double, about 1.8e308, and must give no number rather than
  // infinity.
  for (const auto& c : cases) EXPECT_EQ(parseNumber(c.text), c.number) << c.text;
}

// The literal steps read "-2" as ".2", so a negative quantity became 0.2.
TEST(ParseNumber, LeadingMinusMakesTheNumberNegative) {
  struct Case {
    std::string text;
    double number;
  } cases[] = {{"-2", -2.0}, {"-1,5", -1.5}, {"-0.500", -0.5}, {"-1.000", -1000.0}, {"- 3 kg", -3.0}};
  // The sign leaves the separator rules as they are: "-1.000" is still a thousand and "-0.500"
  // still a half. An empty result would fail here too, since it equals no double.
  for (const auto& c : cases) EXPECT_EQ(parseNumber(c.text), c.number) << c.text;
}

// The slash stays part of the unit, so "2/kg" gives "/kg" and can match a price entry stored under
// "/kg". A text without a number before the slash is returned whole.
TEST(QuantityUnit, TakesTheUnitOutOfAQuantity) {
  struct Case {
    std::string text, unit;
  } cases[] = {
      {"500 g", "g"}, {"2/kg", "/kg"}, {"3", ""}, {"1,5 l", "l"}, {"x/kg", "x/kg"}, {"", ""},
      {"  pack\t", "pack"},
  };
  for (const auto& c : cases) EXPECT_EQ(quantityUnit(c.text), c.unit) << c.text;
}

TEST(FormatPrice, ShortestRoundTripWithADigitAfterThePoint) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {3.0, "3.0"}, {1.25, "1.25"}, {0.1, "0.1"}, {2.4, "2.4"}, {1.2 * 2, "2.4"},
      {1e21, "1000000000000000000000.0"}, {-0.5, "-0.5"}, {1.125, "1.125"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatPrice(c.value), c.text);
    // The way back is readPriceText, because parseNumber takes a point before three digits for a
    // thousands separator and would turn "1.125" into 1125. Exact equality is intended, as the
    // shortest round-trip text restores the same double.
    EXPECT_EQ(readPriceText(formatPrice(c.value)), c.value) << c.text;
  }
}

TEST(PriceItem, PricesByProductAndUnitWithTheLastMatchWinning) {
  MealPlan plan;
  // The two entries for Eggs share product and unit. The later one applies, so six eggs cost 6 *
  // 0.5 = 3.0 and not 1.5.
  plan.shoppingPricing = {{"Milk", "l", 1.2}, {"Milk", "ml", 0.01}, {"Eggs", "", 0.25},
                          {"Eggs", "", 0.5}, {"Ham", "/kg", 10.0}};
  // The price belongs at index 5, so a shorter row is first filled up with empty fields. A row
  // that finds no price comes back without that padding, and one that already has six fields keeps
  // its "9.9".
  struct Case {
    Row row, priced;
  } cases[] = {
      {{"Milk", "", "2 l"}, {"Milk", "", "2 l", "", "", "2.4"}},
      {{"Eggs", "x"}, {"Eggs", "x", "", "", "", "0.5"}},  // quantity "1"
      {{"Eggs", "", ""}, {"Eggs", "", "", "", "", "0.5"}},
      {{"Eggs", "", "6"}, {"Eggs", "", "6", "", "", "3.0"}},
      {{"Ham", "", "2/kg"}, {"Ham", "", "2/kg", "", "", "20.0"}},
      {{"Milk", "", "2 gallons"}, {"Milk", "", "2 gallons"}},
      {{"Bread", "", "1"}, {"Bread", "", "1"}},
      {{"Eggs", "", "some"}, {"Eggs", "", "some"}},
      {{"Eggs", "", "1", "", "", "9.9"}, {"Eggs", "", "1", "", "", "9.9"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan.priceItem(c.row), c.priced) << ::testing::PrintToString(c.row);
}

TEST(PriceItem, WithoutAPriceTableRowsStayUnchanged) {
  MealPlan plan;
  EXPECT_EQ(plan.priceItem({"Milk", "", "2 l"}), (Row{"Milk", "", "2 l"}));
}

}  // namespace
}  // namespace mensaro::store
