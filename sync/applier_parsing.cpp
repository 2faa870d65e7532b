/*
 * Turns the line-based sections of a payload into collections the caller passes in, which may
 * already hold entries. The parsers go line by line and, where a line has fields, split first and
 * decode afterwards; a line they cannot use is skipped and the rest goes on. Week-keyed maps get
 * whole weeks replaced, while lists are appended to. The two functions at the end settle which
 * first day of the week to trust and move parsed weeks to another one.
 */
#include "sync/applier_parsing.h"

#include "sync/payload_text.h"
#include "store/field_codec.h"
#include "store/pricing.h"
#include "store/week_keys.h"
#include "store/lowercase_key.h"

#include <unordered_set>

namespace mensaro::sync {

using store::decodeField;
using store::parseStrictInteger;
using store::trimEdges;

namespace {

constexpr size_t kSlotsPerWeek = 21;
constexpr size_t kRuleTexts = 8;

// Decoded fields of a line, all of them.
store::Row decodedRow(std::string_view line) {
  store::Row row;
  Fields fields(line);
  while (auto field = fields.next()) row.push_back(decodeField(*field));
  return row;
}

}  // namespace

void parseWeekPlanLines(std::string_view body, store::WeekTexts& meals,
                        store::WeekTexts& details) {
  forEachLine(body, [&](std::string_view line) {
    if (line.find(';') == std::string_view::npos) return;
    Fields fields(line);
    auto key = parseStrictInteger(fields.nextOrEmpty());
    if (!key) return;
    // Both lists start at full length, so a short line still gives complete weeks: "5;a;b" yields
    // meals a and b, 19 empty meals and 21 empty details. Fields after the 43rd are ignored.
    store::TextList mealTexts(kSlotsPerWeek), detailTexts(kSlotsPerWeek);
    for (size_t i = 0; i < kSlotsPerWeek && !fields.atEnd(); ++i) {
      mealTexts[i] = decodeField(fields.nextOrEmpty());
    }
    for (size_t i = 0; i < kSlotsPerWeek && !fields.atEnd(); ++i) {
      detailTexts[i] = decodeField(fields.nextOrEmpty());
    }
    meals[*key] = std::move(mealTexts);
    details[*key] = std::move(detailTexts);
  });
}

void parseReserveLines(std::string_view body, store::TextList& extras,
                       store::TextList& extraDetails) {
  // Seeded with the caller's dishes, so the check covers those as well as earlier lines of this
  // body. The first detail for a dish wins.
  std::unordered_set<std::string> held(extras.begin(), extras.end());
  forEachLine(body, [&](std::string_view line) {
    if (isBlankLine(line)) return;
    Fields fields(line);
    std::string dish = decodeField(fields.nextOrEmpty());
    if (held.contains(dish)) return;
    std::string detail = decodeField(fields.nextOrEmpty());
    // Has to happen before `dish` is moved from.
    held.insert(dish);
    extras.push_back(std::move(dish));
    extraDetails.push_back(std::move(detail));
  });
}

void parseSnackLines(std::string_view body, store::SnackPlan& snacks) {
  forEachLine(body, [&](std::string_view line) {
    if (line.find(';') == std::string_view::npos) return;
    Fields fields(line);
    auto key = parseStrictInteger(fields.nextOrEmpty());
    if (!key) return;
    store::SnackWeek week;
    while (auto snackKey = fields.next()) {
      // A last snack key without a text gets an empty one; a snack key repeated in one line keeps
      // its later text.
      week[decodeField(*snackKey)] = decodeField(fields.nextOrEmpty());
    }
    snacks[*key] = std::move(week);
  });
}

void parseRuleLines(std::string_view body, store::Rows& rules) {
  forEachLine(body, [&](std::string_view line) {
    if (isBlankLine(line)) return;
    // Count first: a line of a different length is dropped without decoding.
    size_t count = 1;
    for (char c : line) count += (c == ';');
    // n separators make n + 1 fields, so a line with seven ";" passes.
    if (count != kRuleTexts) return;
    rules.push_back(decodedRow(line));
  });
}

void parseShoppingRows(std::string_view body, store::Rows& rows, const store::MealPlan* priced) {
  forEachLine(body, [&](std::string_view line) {
    if (line.empty()) return;
    store::Row row = decodedRow(trimEdges(line));
    if (row.size() == 1 || row.size() == 3) row.emplace_back();
    rows.push_back(priced ? priced->priceItem(std::move(row)) : std::move(row));
  });
}

void parseFridgeRows(std::string_view body, store::Rows& rows) {
  forEachLine(body, [&](std::string_view line) {
    if (line.empty()) return;
    store::Row row = decodedRow(trimEdges(line));
    if (row.size() == 1) row.emplace_back();
    rows.push_back(std::move(row));
  });
}

void parseStoreLines(std::string_view body, store::TextList& stores) {
  std::unordered_set<std::string> held(stores.begin(), stores.end());
  forEachLine(body, [&](std::string_view line) {
    std::string name(trimEdges(line));
    // insert() copies the name, so it is still whole for the move below.
    if (name.empty() || line == "null" || !held.insert(name).second) return;
    stores.push_back(std::move(name));
  });
}

long long usableFirstDay(long long senderFirstDay, const store::MealPlan& store) {
  // With the fallback, a rekeyTemporary() towards the same store's first day finds from == to and
  // moves nothing.
  return (senderFirstDay >= -1 && senderFirstDay <= 6) ? senderFirstDay : store.firstDateOfWeek;
}

void rekeyTemporary(store::MealPlan& temporary, long long from, long long to) {
  // Outside -1...6 the shift has no meaning: dayShift(9) would be (7 - 9) % 7 = -2.
  if (from == to || to < -1 || to > 6 || from < -1 || from > 6) return;
  temporary.rekeyWeeks(from, to, false);
}

}  // namespace mensaro::sync
