/*
 * Turns a finished save into change records in the cloud inboxes of the connected members, and
 * keeps a counter that decides when those inboxes are emptied first. The installed hooks carry a
 * save through three steps: counting on the live plan, sending from the snapshot, then settling
 * the counter on the live plan. Counting has to come before the snapshot is taken, because sending
 * reads the raised counter from it. A process-wide tally of expected and finished sends lets a
 * command-line tool wait before it exits.
 */
#include "sync/sending.h"

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/dispatch.h"
#include "store/store_hooks.h"
#include "sync/message.h"

#include <condition_variable>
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

// Sends that saves have asked for and that have not finished yet. A save that
// will send is known on the main queue when it counts (before its snapshot is
// taken), so a tool waiting after the save's completion cannot miss it.
struct PendingSends {
  std::mutex mutex;
  std::condition_variable finished;
  long long pending = 0;
  bool any = false;

  void expect() {
    std::lock_guard lock(mutex);
    ++pending;
    // Stays true for the rest of the process; waitForOutgoingMessages skips the cloud flush while
    // it is false.
    any = true;
  }
  void done() {
    std::lock_guard lock(mutex);
    // A send that finishes without having been expected must not push the count below zero, or the
    // wait for exactly zero could hang.
    if (pending > 0) --pending;
    finished.notify_all();
  }
};

PendingSends& pendingSends() {
  static PendingSends* sends = new PendingSends();  // lives as long as the process
  return *sends;
}

}  // namespace

void countOutgoingMessages(MealPlan& live, bool shoppingOnly) {
  if (!canSend(live)) return;
  long long added = 5;
  if (shoppingOnly) {
    added = 4;
  } else if (live.recipeChange) {
    // With a recipe change, instructions and ratings present and no categories, this adds 6 + 2 =
    // 8.
    added = 6 + optionalRecipeRecords(live);
  }
  live.assign(&MealPlan::messageCounter, live.messageCounter + added);
}

void settleMessageCounter(MealPlan& live, bool shoppingOnly) {
  // A shopping-only save does not purge, so it leaves the counter alone. For example, a counter of
  // 22 raised by 5 to 27 purges in the full save, then restarts at 6, or at 9 when the three
  // optional collections are filled.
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
    // Emptying must come before the writes below, which would otherwise be removed as well.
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
  // A purge also removed recipe records sent earlier, so recipes go out again even when this save
  // did not change them.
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
    // The snapshot taken next copies noMessages; the save sends unless it is set.
    if (!live.noMessages) pendingSends().expect();
    countOutgoingMessages(live, shoppingOnly);
  };
  hooks.sendMessages = [](MealPlan& snapshot, bool shoppingOnly) {
    sendMessages(snapshot, shoppingOnly);
    pendingSends().done();
  };
  hooks.settleMessageCounter = [](MealPlan& live, bool shoppingOnly) {
    settleMessageCounter(live, shoppingOnly);
  };
}

void waitForOutgoingMessages() {
  PendingSends& sends = pendingSends();
  std::unique_lock lock(sends.mutex);
  sends.finished.wait(lock, [&] { return sends.pending == 0; });
  if (!sends.any) return;
  // Unlocked before the flush so that a send finishing meanwhile is not held up in done().
  lock.unlock();
  cloud::CloudDatabase::shared().flush();
}

}  // namespace mensaro::sync
