// Readers of the shopping files: the shopping, previous-shopping and fridge
// rows, the four item mappings and the price table.

#include "store/field_codec.h"
#include "store/meal_plan.h"
#include "store/pricing.h"
#include "store/readers.h"

#include <array>
#include <unordered_set>

namespace mensaro::store {
namespace {

// Counts stored rows, not lines read: skipped duplicates don't use it up.
constexpr std::size_t kOldShoppingListLimit = 100;

// A source that has already failed returns before the map is cleared, so the earlier mapping
// survives. A failure while reading leaves the entries read up to then.
Status readMapping(TextMap& map, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  map.clear();
  std::array<std::string_view, 2> fields;
  std::string_view line;
  while (lines.next(line)) {
    if (splitFirstFields(line, fields.data(), fields.size()) < 2) continue;
    // Trimming follows decoding, so edges that only appear once escapes are resolved go too. The
    // decoded temporary lives until the end of the statement, long enough for the key to copy from
    // it.
    std::string key(trimEdges(std::string_view(decodeField(fields[0]))));
    std::string value(trimEdges(std::string_view(decodeField(fields[1]))));
    // A wrong hint costs time, not correctness; a repeated key takes the later value.
    map.insert_or_assign(map.end(), std::move(key), std::move(value));  // keys saved ascending
  }
  return lines.status();
}

// Null means that the caller wants no copy of the lines.
void appendWatchLine(std::string* watchText, std::string_view line) {
  if (watchText == nullptr) return;
  watchText->append(line);
  watchText->push_back('\n');
}

// Field 0 and field 1 as one unambiguous key (the length of field 0 first).
std::string nameAndSecondField(const Row& row) {
  // "ab" and "c" give "2:abc", while "a" and "bc" give "1:abc"; without the length both would be
  // "abc" and count as duplicates.
  std::string key = std::to_string(row[0].size());
  key.push_back(':');
  key += row[0];
  key += row[1];
  return key;
}

}  // namespace

// Pads one field to two and three to four. A lone name thus passes the size checks of both list
// readers, which then drop only a row with no fields.
Row shoppingRowFromLine(std::string_view line) {
  Row row = decodeFields(trimEdges(line));
  if (row.size() == 1 || row.size() == 3) row.emplace_back();
  return row;
}

Status readShoppingList(MealPlan& plan, LineSource& lines, std::string* watchText) {
  if (!lines.status().ok) return lines.status();
  plan.shoppingList.clear();
  std::string_view line;
  while (lines.next(line)) {
    // Copied raw and before the size check, so the text also holds lines that yield no row.
    appendWatchLine(watchText, line);
    Row row = shoppingRowFromLine(line);
    if (row.size() < 2) continue;
    plan.shoppingList.push_back(plan.priceItem(std::move(row)));
  }
  return lines.status();
}

Status readOldShoppingList(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.oldShoppingList.clear();
  std::unordered_set<std::string> stored;
  std::string_view line;
  // The size is tested first: once 100 rows are stored, no further line is taken from the source.
  while (plan.oldShoppingList.size() < kOldShoppingListLimit && lines.next(line)) {
    Row row = shoppingRowFromLine(line);
    if (row.size() < 2) continue;
    // The first of several equal rows wins, unlike in the mappings, where the last does.
    if (!stored.insert(nameAndSecondField(row)).second) continue;
    plan.oldShoppingList.push_back(std::move(row));
  }
  return lines.status();
}

Status readFridgeItems(MealPlan& plan, LineSource& lines, std::string* watchText) {
  if (!lines.status().ok) return lines.status();
  plan.fridgeList.clear();
  std::string_view line;
  while (lines.next(line)) {
    appendWatchLine(watchText, line);
    Row row = decodeFields(trimEdges(line));
    if (row.size() == 1) row.emplace_back();
    // No size check here; serializeFridgeRows fills short rows up when saving.
    plan.fridgeList.push_back(std::move(row));
  }
  return lines.status();
}

Status readShoppingSectionMapping(MealPlan& plan, LineSource& lines) {
  return readMapping(plan.sectionMapping, lines);
}
Status readFridgeSectionMapping(MealPlan& plan, LineSource& lines) {
  return readMapping(plan.fridgeSectionMapping, lines);
}
Status readShoppingImageMapping(MealPlan& plan, LineSource& lines) {
  return readMapping(plan.imageMapping, lines);
}
Status readShoppingImageSyncMapping(MealPlan& plan, LineSource& lines) {
  return readMapping(plan.imageSyncMapping, lines);
}

Status readShoppingPricing(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.shoppingPricing.clear();
  std::array<std::string_view, 3> fields;
  std::string_view line;
  while (lines.next(line)) {
    // Product and unit stay undecoded, matching serializePricing, which writes them unencoded. A
    // line without a readable price is dropped whole.
    if (splitFirstFields(line, fields.data(), fields.size()) < 3) continue;
    std::optional<double> price = readPriceText(fields[2]);
    if (!price) continue;
    plan.shoppingPricing.push_back(
        ShoppingPricing{std::string(fields[0]), std::string(fields[1]), *price});
  }
  return lines.status();
}

}  // namespace mensaro::store
