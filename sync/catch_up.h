#pragma once
// The receiving side of household sync: the day widget's household catch-up
// reads the user's inbox once and replays the accepted change messages,
// oldest first, onto a snapshot of the freshly loaded store. Read-only towards
// the cloud; nothing it applies is saved.
//
// Accepted record: a map with a whole-number "timestamp", a "user_from" text
// that is one of the store's connections (never the empty text), and a
// non-empty "type" text. Every other record is skipped: inbox records are
// written by other people's devices.
//
// Threads: catchUpHousehold and fetchPendingMessages may be called from any
// thread; the read handler runs on the cloud database's thread, the replay on
// a background queue, and the completion is called from there, exactly once.
// The store handed in is not changed by the replay.

#include "platform/cloud/cloud_ref.h"
#include "platform/cloud/cloud_value.h"
#include "store/meal_plan.h"

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace mensaro::sync {

// The store to continue with and a failure flag (always false here).
using FetchCompletion = std::function<void(store::MealPlanPtr store, bool failed)>;

// Accepted records grouped by timestamp; within one timestamp in the order the
// inbox was iterated. The records point into `inbox`, which the batch keeps.
struct MessageBatch {
  std::shared_ptr<const cloud::CloudValue> inbox;
  std::map<long long, std::vector<const cloud::CloudValue*>> records;
  bool empty() const { return records.empty(); }
};

// Filters and groups the records of an inbox value (a map from push key to
// record) for a store with the given connections.
MessageBatch buildMessageBatch(std::shared_ptr<const cloud::CloudValue> inbox,
                               const store::TextList& connections);

// Applies one record's payload to `store` through the dispatch table; records
// without a message or type, and unknown types, change nothing.
void applyMessage(const cloud::CloudValue& record, store::MealPlan& store);

// Replays `batch` on a snapshot of `store`, timestamps ascending, and calls
// `completion` with the snapshot and false.
void applyMessageBatch(const store::MealPlan& store, const MessageBatch& batch,
                       const FetchCompletion& completion);

// Reads root / "messages" / uid once and replays it. `completion` gets `store`
// itself when there is no user id, the read fails or nothing is stored.
void fetchPendingMessages(store::MealPlanPtr store, FetchCompletion completion);
void fetchPendingMessages(store::MealPlanPtr store, const cloud::CloudRef& root,
                          FetchCompletion completion);

// The household catch-up of the day widget's provider. Takes "uid" and
// "connections" from the shared suite; returns false (and never calls
// `buildEntry`) when they are missing, not texts, or empty. Otherwise it
// configures the cloud client, signs `loaded` in and fetches; `buildEntry`
// then runs exactly once with the fetched store.
bool catchUpHousehold(store::MealPlanPtr loaded, FetchCompletion buildEntry);

// Copies "uid" and "connections" from the shared suite into `plan`, as the
// main application's sign-in does, so the plan's saves count and send change
// messages and back up to the cloud. A user without connections is signed in
// with an empty household; empty member ids are dropped. Returns false (and
// changes nothing) when the suite names no user. Main queue for a live store.
bool signInFromSharedSuite(store::MealPlan& plan);

}  // namespace mensaro::sync
