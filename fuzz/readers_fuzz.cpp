// Fuzz target for the plan-file readers. The first byte picks a reader (the
// 26 file readers, the three backup-text restorers, or the text helpers of
// tags and pricing); the rest is the file's text. Every input must be read
// without a crash, a hang or unbounded memory, and the resulting store must
// turn into JSON.

#include "store/field_codec.h"
#include "store/meal_plan.h"
#include "store/pricing.h"
#include "store/readers.h"
#include "store/store_json.h"
#include "store/tags.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mensaro::store;

namespace {

void checkTextHelpers(std::string_view text) {
  MealPlan::extraDishes(text);
  mainDishes(text);
  parseNumber(text);
  quantityUnit(text);
  parseStrictInteger(text);
  readPriceText(text);
  // Text without "#" and carriage returns always survives the field codec
  // (a carriage return comes back as a line feed).
  bool plain = text.find_first_of("#\r") == std::string_view::npos;
  if (plain && decodeField(encodeField(text)) != text) {
    __builtin_trap();
  }
  MealPlan plan;
  plan.shoppingPricing = {{"Milk", std::string(quantityUnit(text)), 1.5}};
  plan.priceItem({"Milk", "", std::string(text)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[0] % 30;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  MealPlan plan;
  plan.shoppingPricing = {{"Milk", "l", 1.25}};
  const auto& readers = planFileReaders();
  if (selector < readers.size()) {
    TextLines lines(text);
    readers[selector].read(plan, lines);
  } else if (selector == 26) {
    restoreWeekPlanText(plan, text);
  } else if (selector == 27) {
    restoreSnackText(plan.snackPlan, text);
  } else if (selector == 28) {
    restoreShoppingListText(plan, text);
  } else {
    checkTextHelpers(text);
  }
  for (const Row& row : plan.shoppingList) {
    if (row.size() < 2) __builtin_trap();
  }
  plan.classifySuggestions();
  storeJsonText(plan);
  return 0;
}
