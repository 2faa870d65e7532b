// Pricing of shopping rows: MealPlan::priceItem() and its text helpers.

#include "store/pricing.h"

#include "store/field_codec.h"
#include "store/meal_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mensaro::store {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters (code points) of a UTF-8 text.
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The whole text as a C-locale decimal, none when anything is left over.
std::optional<double> readDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Step 5 of parseNumber: do the points of the input separate thousands?
bool pointsSeparateThousands(std::string_view input) {
  std::size_t points = static_cast<std::size_t>(std::count(input.begin(), input.end(), '.'));
  if (points == 0) return false;
  if (points >= 2) return true;
  std::size_t point = input.find('.');
  std::string_view before = input.substr(0, point);
  std::string_view after = input.substr(point + 1);
  if (before.empty() || after.empty()) return false;  // fewer than two pieces
  // "0.500" is half, not five hundred; so is "-0.500" negative half.
  bool zeroPoint = input.starts_with("0.") || input.starts_with("-0.");
  return characterCount(after) == 3 && !zeroPoint;
}

}  // namespace

std::optional<double> parseNumber(std::string_view input) {
  std::size_t slash = input.find('/');
  if (slash != std::string_view::npos) {
    if (auto head = parseNumber(input.substr(0, slash))) return head;
  }

  std::string text(input);
  std::size_t comma = text.find(',');
  std::size_t point = text.find('.');
  if (comma != std::string::npos && point != std::string::npos) {
    char thousands = comma > point ? '.' : ',';
    text.erase(std::remove(text.begin(), text.end(), thousands), text.end());
  }
  std::replace(text.begin(), text.end(), ',', '.');

  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (isDigit(c) || c == '-' || c == '.') cleaned.push_back(c);
  }
  if (pointsSeparateThousands(input)) {
    cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '.'), cleaned.end());
  }

  // A leading minus is the sign of the number.
  bool negative = false;
  std::size_t start = 0;
  while (start < cleaned.size() && cleaned[start] == '-') {
    negative = true;
    ++start;
  }
  std::string_view body(cleaned);
  body.remove_prefix(start);

  // The first run of digits, and the second when there is one, as
  // "first.second".
  std::size_t firstEnd = 0;
  while (firstEnd < body.size() && isDigit(body[firstEnd])) ++firstEnd;
  std::string number(body.substr(0, firstEnd));
  if (firstEnd < body.size()) {
    std::size_t secondEnd = firstEnd + 1;
    while (secondEnd < body.size() && isDigit(body[secondEnd])) ++secondEnd;
    std::string_view second = body.substr(firstEnd + 1, secondEnd - firstEnd - 1);
    if (!second.empty()) {
      number.push_back('.');
      number.append(second);
    }
  }
  std::optional<double> value = readDecimal(number);
  if (value && negative) *value = -*value;
  return value;
}

std::string quantityUnit(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash != std::string_view::npos && parseNumber(text.substr(0, slash))) {
    return std::string(text.substr(slash));
  }
  std::string rest;
  rest.reserve(text.size());
  for (char c : text) {
    if (c != ',' && c != '.' && !isDigit(c)) rest.push_back(c);
  }
  return std::string(trimEdges(std::string_view(rest)));
}

std::string formatPrice(double value) {
  char buffer[400];  // the fixed form of the largest double has 309 digits
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? ptr : buffer);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::optional<double> readPriceText(std::string_view text) {
  // What formatPrice writes: digits, with an optional minus and point.
  bool plain = !text.empty() &&
               (isDigit(text.front()) || (text.size() > 1 && text.front() == '-' && isDigit(text[1])));
  if (plain) {
    if (auto value = readDecimal(text)) return value;
  }
  return parseNumber(text);
}

Row MealPlan::priceItem(Row row) const {
  if (shoppingPricing.empty() || row.empty() || row.size() >= 6) return row;
  const std::string quantity = row.size() >= 3 && !row[2].empty() ? row[2] : std::string("1");
  std::optional<double> amount = parseNumber(quantity);
  if (!amount) return row;
  const std::string unit = quantityUnit(quantity);
  std::optional<double> total;
  for (const ShoppingPricing& record : shoppingPricing) {
    if (record.product == row[0] && record.unit == unit) total = record.price * *amount;
  }
  // A product beyond the range of a double would be written as "inf", which
  // no reader takes for a price.
  if (!total || !std::isfinite(*total)) return row;
  row.resize(5);
  row.push_back(formatPrice(*total));
  return row;
}

}  // namespace mensaro::store
