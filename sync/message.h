#pragma once
// Change messages between household members: the record written into a
// member's inbox ("messages" / member / push key), the nine message types and
// the payload builders of the five types this system sends. A payload reuses
// the plan-file bodies of the serializers (store/serializers.h).
//
// Pure functions of the store they read; call them where that store may be
// read (the senders use the save snapshot on a background queue).

#include "platform/cloud/cloud_value.h"
#include "store/meal_plan.h"
#include "store/serializers.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mensaro::sync {

// Cloud places and record keys.
inline constexpr const char* kMessagesNode = "messages";
inline constexpr const char* kMessageKey = "message";
inline constexpr const char* kTimestampKey = "timestamp";
inline constexpr const char* kTypeKey = "type";
inline constexpr const char* kUserFromKey = "user_from";
inline constexpr const char* kFirstDayOfWeekKey = "firstDayOfWeek";

// Message types.
inline constexpr const char* kShoppingListModif = "SHOPPINGLISTMODIF";
inline constexpr const char* kFull = "FULL";
inline constexpr const char* kNotes = "NOTES";
inline constexpr const char* kRulesModif = "RULESMODIF";
inline constexpr const char* kRecipeModif = "RECIPEMODIF";
inline constexpr const char* kInitial = "INITIAL";
inline constexpr const char* kWeekPlanModif = "WEEKPLANMODIF";
inline constexpr const char* kExtrasModif = "EXTRASMODIF";
inline constexpr const char* kSnackPlanModif = "SNACKPLANMODIF";

// One message as written: "message", "timestamp" (milliseconds since 1970),
// "type", "user_from" and, for every type but "SHOPPINGLISTMODIF",
// "firstDayOfWeek".
struct MessageRecord {
  std::string message;
  long long timestamp = 0;
  std::string type;
  std::string userFrom;
  std::optional<long long> firstDayOfWeek;

  cloud::CloudValue toCloudValue() const;
};

// "Extra+" reserve "\n" "Snack+" snacks "\n" "SnackDetail+" details "\n"
// "WeekPlan+" week plan.
std::string fullPayload(const store::MealPlan& plan);
// The six shopping payloads, in sending order: shopping items, fridge items,
// stores, sections, fridge sections, pricing. A list that is empty gives the
// bare prefix.
std::array<std::string, 6> shoppingPayloads(const store::MealPlan& plan);
// "NOTES" and "RULESMODIF" payloads.
std::string notesPayload(const store::MealPlan& plan);
std::string rulesPayload(const store::MealPlan& plan);

// A "RECIPEMODIF" payload: the empty text when the collection is empty, else
// `prefix` + the collection's body with the imported recipes left out.
std::string recipePayload(std::string_view prefix,
                          const std::map<std::string, store::TextList>& recipeMapping,
                          const store::ImportedRecipes& exclude);
std::string recipePayload(std::string_view prefix, const store::TextMap& collection,
                          const store::ImportedRecipes& exclude);
std::string recipePayload(std::string_view prefix,
                          const std::map<std::string, long long>& recipeRatings,
                          const store::ImportedRecipes& exclude);

}  // namespace mensaro::sync
