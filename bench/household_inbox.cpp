/*
 * Simulates a run of saves on the caller's store: each round edits one meal, then serialises the
 * whole plan into a record, so successive payloads differ. The shopping and recipe messages are
 * built afterwards, from the store as the last edit left it.
 */
#include "bench/household_inbox.h"

#include "sync/appliers.h"
#include "sync/message.h"

#include <cstdio>
#include <string>
#include <utility>

namespace mensaro::bench {

HouseholdInbox householdInbox(store::MealPlan& sender) {
  HouseholdInbox inbox;
  cloud::CloudValue::Map records;
  long long timestamp = 1704276000000;
  int push = 0;
  auto add = [&](const char* type, std::string payload, bool withFirstDay) {
    // Counted before the move below takes the text away.
    inbox.payloadBytes += payload.size();
    sync::MessageRecord record{std::move(payload), timestamp, type, "you", std::nullopt};
    if (withFirstDay) record.firstDayOfWeek = 0;
    char key[32];
    // Zero padding keeps text order equal to push order: unpadded, "-push10" would sort before
    // "-push9".
    std::snprintf(key, sizeof key, "-push%06d", push++);
    records.emplace(key, record.toCloudValue());
  };
  for (int i = 0; i < kFullMessages; ++i, timestamp += 60000) {
    if (!sender.mealPlan.empty()) {
      auto& week = sender.mealPlan.rbegin()->second;
      // The slot wraps round the week: with 21 meals, save 21 edits slot 0 again, but its new
      // number still changes the text.
      if (!week.empty()) week[static_cast<std::size_t>(i) % week.size()] = "Save " + std::to_string(i);
    }
    add(sync::kFull, sync::fullPayload(sender), true);
  }
  for (std::string& payload : sync::shoppingPayloads(sender)) {
    add(sync::kShoppingListModif, std::move(payload), false);
  }
  const store::ImportedRecipes exclude(sender.importedRecipes);
  add(sync::kRecipeModif, sync::recipePayload("Recipe+", sender.recipeMapping, exclude), true);
  add(sync::kRecipeModif, sync::recipePayload("InstructRecipe+", sender.recipeInstructions, exclude), true);
  add(sync::kRecipeModif, sync::recipePayload("CatMap+", sender.categoriesMapping, exclude), true);
  add(sync::kRecipeModif, sync::recipePayload("RecipeRatings+", sender.recipeRatings, exclude), true);
  inbox.records = cloud::CloudValue(std::move(records));
  return inbox;
}

void makeReceiver(store::MealPlan& plan) {
  // Matches the first day stamped on the full and recipe records.
  plan.firstDateOfWeek = 0;
  plan.uid = "me";
  plan.connections = {"you"};
}

}  // namespace mensaro::bench
