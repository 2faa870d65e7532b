/*
 * Turns a message into the map stored in the cloud, and parts of a meal plan into the tagged texts
 * such a message carries. The payload builders put a tag such as "Notes+" in front of a
 * serializer's body, which is how a receiver tells one body from another. They only read the plan
 * and keep no state between calls.
 */
#include "sync/message.h"

namespace mensaro::sync {

cloud::CloudValue MessageRecord::toCloudValue() const {
  cloud::CloudValue::Map record;
  record.emplace(kMessageKey, message);
  record.emplace(kTimestampKey, std::int64_t{timestamp});
  record.emplace(kTypeKey, type);
  record.emplace(kUserFromKey, userFrom);
  // The test is on the optional, not on its value: a first day of 0 is still written, while an
  // unset one leaves the key out of the record.
  if (firstDayOfWeek) record.emplace(kFirstDayOfWeekKey, std::int64_t{*firstDayOfWeek});
  return cloud::CloudValue(std::move(record));
}

namespace {

std::string prefixed(std::string_view prefix, std::string body) {
  body.insert(0, prefix);
  return body;
}

}  // namespace

// The section order is fixed: splitSections searches for each marker behind the previous one, so a
// swapped or missing marker makes the receiver drop the whole payload. Empty sections therefore
// still write their marker.
std::string fullPayload(const store::MealPlan& plan) {
  std::string payload = "Extra+";
  payload += store::serializeReserve(plan.extras, plan.extraDetails);
  payload += store::MealPlan::lineSeparator;
  payload += "Snack+";
  payload += store::serializeSnackPlan(plan.snackPlan);
  payload += store::MealPlan::lineSeparator;
  payload += "SnackDetail+";
  payload += store::serializeSnackPlan(plan.snackPlanDetail);
  payload += store::MealPlan::lineSeparator;
  payload += "WeekPlan+";
  payload += store::serializeWeekPlan(plan.mealPlan, plan.detailPlan);
  return payload;
}

std::array<std::string, 6> shoppingPayloads(const store::MealPlan& plan) {
  return {
      prefixed("ShoppingItems+", store::serializeShoppingRows(plan.shoppingList)),
      prefixed("FridgeItems+", store::serializeFridgeRows(plan.fridgeList)),
      prefixed("Stores+", store::serializePlainTexts(plan.stores)),
      prefixed("Sections+", store::serializePlainTexts(plan.shoppingSections)),
      prefixed("FridgeSections+", store::serializePlainTexts(plan.fridgeSections)),
      prefixed("ShoppingPricing+", store::serializePricing(plan.shoppingPricing)),
  };
}

std::string notesPayload(const store::MealPlan& plan) {
  return prefixed("Notes+", store::serializeDailyNotes(plan.dailyNotes));
}

std::string rulesPayload(const store::MealPlan& plan) {
  return prefixed("Rules+", store::serializeMealRules(plan.mealRules));
}

std::string recipePayload(std::string_view prefix,
                          const std::map<std::string, store::TextList>& recipeMapping,
                          const store::ImportedRecipes& exclude) {
  // Tested before `exclude` is applied, so a collection whose recipes are all left out still gives
  // at least the prefix.
  if (recipeMapping.empty()) return {};
  return prefixed(prefix, store::serializeRecipes(recipeMapping, &exclude));
}

std::string recipePayload(std::string_view prefix, const store::TextMap& collection,
                          const store::ImportedRecipes& exclude) {
  if (collection.empty()) return {};
  return prefixed(prefix, store::serializeTextMap(collection, &exclude));
}

std::string recipePayload(std::string_view prefix,
                          const std::map<std::string, long long>& recipeRatings,
                          const store::ImportedRecipes& exclude) {
  if (recipeRatings.empty()) return {};
  return prefixed(prefix, store::serializeRatings(recipeRatings, &exclude));
}

}  // namespace mensaro::sync
