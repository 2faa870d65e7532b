#pragma once
// Line parsers shared by the appliers (appliers.h): each reads one section or
// body of a payload into collections of a temporary store. Internal to sync.
// Pure functions over the caller's text; any thread.

#include "store/meal_plan.h"

#include <string_view>

namespace mensaro::sync {

// Week plan lines "key;m1;…;m21;d1;…;d21": 21 meal and 21 detail texts per key,
// missing fields empty; lines without ";" or without an integer key skipped.
void parseWeekPlanLines(std::string_view body, store::WeekTexts& meals,
                        store::WeekTexts& details);
// Reserve-dish lines "dish;detail" (skip-blank); a dish already held is skipped.
void parseReserveLines(std::string_view body, store::TextList& extras,
                       store::TextList& extraDetails);
// Snack lines "key;snackKey;text;…"; a later line for a key replaces the earlier.
void parseSnackLines(std::string_view body, store::SnackPlan& snacks);
// Rule lines (skip-blank): every field decoded, only rules of exactly 8 texts.
void parseRuleLines(std::string_view body, store::Rows& rules);
// Shopping rows: trimmed, split, decoded; 1 field gets a second, 3 a fourth.
// `priced` passes each row through priceItem() of that store.
void parseShoppingRows(std::string_view body, store::Rows& rows, const store::MealPlan* priced);
// Fridge rows: trimmed, split, decoded; 1 field gets a second.
void parseFridgeRows(std::string_view body, store::Rows& rows);
// Store names: trimmed; empty and "null" lines skipped; names held are skipped.
void parseStoreLines(std::string_view body, store::TextList& stores);

// The sender's first day to use: `senderFirstDay` when it lies in -1...6,
// otherwise the store's own.
long long usableFirstDay(long long senderFirstDay, const store::MealPlan& store);
// Moves the week-keyed collections of `temporary` from `from` to `to` when the
// two differ (and `to` is a first day at all).
void rekeyTemporary(store::MealPlan& temporary, long long from, long long to);

}  // namespace mensaro::sync
