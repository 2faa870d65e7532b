#pragma once
// Text helpers of the price table: reading a number out of a quantity typed by
// a user (parseNumber), taking the unit out of it (quantityUnit), and the
// price text the plan files hold (formatPrice / readPriceText). Pure
// functions; any thread. MealPlan::priceItem() uses them with the store's
// shoppingPricing.

#include <optional>
#include <string>
#include <string_view>

namespace mensaro::store {

// A number out of free text: "2" 2, "1,5" 1.5, "1.000" 1000, "0.500" 0.5,
// "1.234,5" and "1,234.5" 1234.5, "2/kg" 2, "-2" -2; none without digits.
std::optional<double> parseNumber(std::string_view text);
// The unit of a quantity: "500 g" "g", "2/kg" "/kg", "3" "".
std::string quantityUnit(std::string_view text);

// Shortest text that reads back as the same double, a point as decimal
// separator and at least one digit after it: 3.0, 1.25, 0.1.
std::string formatPrice(double value);
// The price field of "shopping_pricing.csv": the plain decimal the writer
// produces (formatPrice), else whatever parseNumber() finds in the text.
std::optional<double> readPriceText(std::string_view text);

}  // namespace mensaro::store
