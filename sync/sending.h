#pragma once
// The sending side of household sync, attached to the save pipeline
// (store/store_hooks.h): counting the records a save will add to every
// member's inbox, writing them, and settling the counter after success.
//
// Threads: countOutgoingMessages and settleMessageCounter run on the main
// queue with the live store; sendMessages runs on a background queue with the
// save snapshot, which no other code uses, holding the snapshot's sendLock()
// for the whole run. Writes are fire-and-forget.

#include "platform/cloud/cloud_ref.h"
#include "store/meal_plan.h"

namespace mensaro::sync {

// A member's inbox is purged before the next full save once the counter
// reaches this many records.
inline constexpr long long kInboxPurgeThreshold = 26;

// Adds the number of records the coming save will write to each inbox.
// Nothing without a user id or connections.
void countOutgoingMessages(store::MealPlan& live, bool shoppingOnly);

// Writes the save's change messages into every member's inbox under `root`
// (the process-wide cloud tree by default).
void sendMessages(store::MealPlan& snapshot, bool shoppingOnly);
void sendMessages(store::MealPlan& snapshot, bool shoppingOnly, const cloud::CloudRef& root);

// After a successful save: a counter at the purge threshold restarts at the
// number of records a purge leaves behind.
void settleMessageCounter(store::MealPlan& live, bool shoppingOnly);

// Fills the counting, sending and settling attach points of storeHooks().
// Call once at process start, before any store saves.
void installStoreHooks();

// Blocks until every send of change messages that a save requested through
// the installed hooks has written its records and the cloud database has
// applied them. For tools that exit right after a save (the companion's
// commands): call it after the save's completion, from the main thread. A
// save counted while `noMessages` was set sends nothing and is not waited for.
void waitForOutgoingMessages();

}  // namespace mensaro::sync
