#include "sync/sending.h"

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/dispatch.h"
#include "store/store_hooks.h"
#include "sync/message.h"

#include <mutex>

namespace mensaro::sync {

using store::MealPlan;

namespace {

bool canSend(const MealPlan& plan) {
  return plan.uid.has_value() && !plan.uid->empty() && !plan.connections.empty();
}

// One for each optional recipe collection that a purge will resend.
long long optionalRecipeRecords(const MealPlan& plan) {
  return (plan.recipeInstructions.empty() ? 0 : 1) + (plan.categoriesMapping.empty() ? 0 : 1) +
         (plan.recipeRatings.empty() ? 0 : 1);
}

}  // namespace

void countOutgoingMessages(MealPlan& live, bool shoppingOnly) {
  if (!canSend(live)) return;
  long long added = 5;
  if (shoppingOnly) {
    added = 4;
  } else if (live.recipeChange) {
    added = 6 + optionalRecipeRecords(live);
  }
  live.assign(&MealPlan::messageCounter, live.messageCounter + added);
}

void settleMessageCounter(MealPlan& live, bool shoppingOnly) {
  if (shoppingOnly || live.messageCounter < kInboxPurgeThreshold) return;
  live.assign(&MealPlan::messageCounter, 6 + optionalRecipeRecords(live));
}

void sendMessages(MealPlan& snapshot, bool shoppingOnly) {
  cloud::CloudDatabase::configure();
  sendMessages(snapshot, shoppingOnly, cloud::CloudDatabase::root());
}

void sendMessages(MealPlan& snapshot, bool shoppingOnly, const cloud::CloudRef& root) {
  std::lock_guard lock(snapshot.sendLock());
  if (!canSend(snapshot)) return;

  // Empty member ids name no inbox.
  std::vector<cloud::CloudRef> inboxes;
  const cloud::CloudRef messages = root.child(kMessagesNode);
  for (const std::string& member : snapshot.connections) {
    if (!member.empty()) inboxes.push_back(messages.child(member));
  }
  const bool purge = !shoppingOnly && snapshot.messageCounter >= kInboxPurgeThreshold;
  if (purge) {
    for (const cloud::CloudRef& inbox : inboxes) inbox.removeValue();
  }

  const long long timestamp = dispatch::nowMilliseconds();
  auto send = [&](const char* type, std::string payload, bool withFirstDay) {
    MessageRecord record{std::move(payload), timestamp, type, *snapshot.uid, std::nullopt};
    if (withFirstDay) record.firstDayOfWeek = snapshot.firstDateOfWeek;
    const cloud::CloudValue value = record.toCloudValue();
    for (const cloud::CloudRef& inbox : inboxes) inbox.childWithPushId().setValue(value);
  };

  for (std::string& payload : shoppingPayloads(snapshot)) {
    send(kShoppingListModif, std::move(payload), false);
  }
  if (shoppingOnly) return;

  send(kFull, fullPayload(snapshot), true);
  if (!snapshot.dailyNotes.empty()) send(kNotes, notesPayload(snapshot), true);
  if (!snapshot.mealRules.empty()) send(kRulesModif, rulesPayload(snapshot), true);
  if (purge || snapshot.recipeChange) {
    const store::ImportedRecipes exclude(snapshot.importedRecipes);
    const std::string recipes[] = {
        recipePayload("Recipe+", snapshot.recipeMapping, exclude),
        recipePayload("InstructRecipe+", snapshot.recipeInstructions, exclude),
        recipePayload("CatMap+", snapshot.categoriesMapping, exclude),
        recipePayload("RecipeRatings+", snapshot.recipeRatings, exclude),
    };
    for (const std::string& payload : recipes) {
      if (!payload.empty()) send(kRecipeModif, payload, true);
    }
  }
}

void installStoreHooks() {
  store::StoreHooks& hooks = store::storeHooks();
  hooks.countOutgoingMessages = [](MealPlan& live, bool shoppingOnly) {
    countOutgoingMessages(live, shoppingOnly);
  };
  hooks.sendMessages = [](MealPlan& snapshot, bool shoppingOnly) {
    sendMessages(snapshot, shoppingOnly);
  };
  hooks.settleMessageCounter = [](MealPlan& live, bool shoppingOnly) {
    settleMessageCounter(live, shoppingOnly);
  };
}

}  // namespace mensaro::sync
