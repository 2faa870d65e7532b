#pragma once
// The receiving side of household sync: the day widget's household catch-up
// reads the user's inbox once and replays the accepted change messages,
// oldest first, onto the freshly loaded store. Read-only towards the cloud;
// nothing it applies is saved.
//
// Accepted record: a map with a whole-number "timestamp", a "user_from" text
// that is one of the store's connections (never the empty text), and a
// non-empty "type" text. Every other record is skipped: inbox records are
// written by other people's devices.
//
// Threads: catchUpHousehold and fetchPendingMessages may be called from any
// thread; the read handler runs on the cloud database's thread, the replay on
// a background queue (where it waits for each message it reads from the
// cloud), and the completion is called from there, exactly once.
// A fetch replays onto a snapshot and leaves the store handed in as it is,
// unless its caller hands the store over (ReplayOnto::store).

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

// Gives the "message" value of the record stored under `pushKey` (null when it
// is gone). The replay asks for one record's message at a time, oldest first,
// at most once per record, and drops it before asking for the next: so an
// inbox read without its messages never holds more than two of them.
using MessageSource = std::function<cloud::CloudValue(const std::string& pushKey)>;

// One accepted record: its push key and its fields, both in the batch's inbox.
struct BatchRecord {
  const std::string* pushKey;
  const cloud::CloudValue* record;
};

// Accepted records grouped by timestamp; within one timestamp in the order the
// inbox was iterated. The records point into `inbox`, which the batch keeps.
// Without `messages` each record's message is its own "message" field.
struct MessageBatch {
  std::shared_ptr<const cloud::CloudValue> inbox;
  std::map<long long, std::vector<BatchRecord>> records;
  MessageSource messages;
  bool empty() const { return records.empty(); }
};

// Filters and groups the records of an inbox value (a map from push key to
// record) for a store with the given connections. Only the record's
// "timestamp", "user_from" and "type" are looked at, so an inbox read without
// its messages gives the same batch.
MessageBatch buildMessageBatch(std::shared_ptr<const cloud::CloudValue> inbox,
                               const store::TextList& connections);

// Applies one record's payload to `store` through the dispatch table; records
// without a message or type, and unknown types, change nothing.
void applyMessage(const cloud::CloudValue& record, store::MealPlan& store);

// What a replay did with the records of its batch. Applied: changed the store,
// or a "FULL" that a later one in the batch replaces whole. Unusable: of an
// unknown kind, without a message, or with a payload its applier cannot use;
// such a record can never become usable.
struct ReplayLog {
  std::vector<BatchRecord> applied;
  std::vector<BatchRecord> unusable;
};

// Replays `batch` onto `target` itself, timestamps ascending, telling `log`
// (when given) what became of each record. The caller's thread; `target` must
// be the caller's alone while it runs.
void replayBatch(const MessageBatch& batch, store::MealPlan& target, ReplayLog* log = nullptr);

// The "message" of the record at a push key of `inbox`, each read from the
// cloud when asked for (null when it is gone or the read fails). Blocks the
// caller until the cloud database answers: call it off the cloud's threads.
MessageSource messagesOfInbox(const cloud::CloudRef& inbox);

// Replays `batch` on a snapshot of `store`, timestamps ascending, and calls
// `completion` with the snapshot and false. A "FULL" replaces everything it
// carries, so only the last one that would apply is applied (the others would
// leave no trace): its message and the messages of the records that are not
// "FULL" are all that is taken from `batch.messages`.
void applyMessageBatch(const store::MealPlan& store, const MessageBatch& batch,
                       const FetchCompletion& completion);
// The same onto `store` itself, which the caller hands over: nobody else may
// read or change it until `completion` gives it back.
void applyMessageBatchInPlace(store::MealPlanPtr store, const MessageBatch& batch,
                              const FetchCompletion& completion);

// Where a fetch replays: onto a snapshot, or onto the store handed in.
enum class ReplayOnto { snapshot, store };

// Reads root / "messages" / uid and replays it: first every record without
// its "message", then, on the replay's queue, each message the replay needs,
// one at a time (a record removed in between counts as one without a
// message). `completion` gets `store` itself when there is no user id, the
// first read fails or nothing is stored.
void fetchPendingMessages(store::MealPlanPtr store, FetchCompletion completion,
                          ReplayOnto onto = ReplayOnto::snapshot);
void fetchPendingMessages(store::MealPlanPtr store, const cloud::CloudRef& root,
                          FetchCompletion completion, ReplayOnto onto = ReplayOnto::snapshot);

// The household catch-up of the day widget's provider. Takes "uid" and
// "connections" from the shared suite; returns false (and never calls
// `buildEntry`) when they are missing, not texts, or empty. Otherwise it
// configures the cloud client, signs `loaded` in and fetches onto `loaded`
// itself (the caller's fresh store, handed over until `buildEntry` runs);
// `buildEntry` then runs exactly once with it.
bool catchUpHousehold(store::MealPlanPtr loaded, FetchCompletion buildEntry);

// Copies "uid" and "connections" from the shared suite into `plan`, as the
// main application's sign-in does, so the plan's saves count and send change
// messages and back up to the cloud. A user without connections is signed in
// with an empty household; empty member ids are dropped. Returns false (and
// changes nothing) when the suite names no user. Main queue for a live store.
bool signInFromSharedSuite(store::MealPlan& plan);

}  // namespace mensaro::sync
