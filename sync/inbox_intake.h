#pragma once
// The main application's own message handling, played by the companion: it
// takes in the user's inbox before it edits. The accepted records (the same
// rule and appliers as the day widget's catch-up, oldest first) are replayed
// onto the live store, which is then saved without sending messages (nothing
// echoes back); only after that save succeeded are exactly the records read
// removed from the inbox. A record that arrives meanwhile stays for the next
// run, so the day widget replays only what the companion has not taken in.
//
// Records that can never become usable (not a map, no sender, no whole-number
// timestamp, no type, an unknown kind, an empty or unusable payload) are
// removed after being skipped, and counted. Records from senders who are not
// members stay: they would count once their sender joins.
//
// Idempotence: the push keys applied are kept in the standard defaults
// ("processedMessageIds") until their removal succeeded, so a record whose
// removal failed is never applied twice. Keys no longer in the inbox are
// dropped, which keeps the list as short as the inbox.
//
// Threads: call takeInInbox on the main queue with the process's live store,
// which is handed over until `done` runs (nobody else may change it, and no
// save may be running). The replay runs on a background queue; `done` runs on
// the main queue, exactly once.

#include "platform/cloud/cloud_ref.h"
#include "store/meal_plan.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mensaro::sync {

inline constexpr const char* kProcessedMessageIdsKey = "processedMessageIds";

struct IntakeReport {
  // Records applied per sender, senders in ascending order.
  std::vector<std::pair<std::string, long long>> takenIn;
  // Records skipped and removed because they can never be used.
  long long unusable = 0;
  // Why the inbox was left as it was: it could not be read, or the store
  // holding what was taken in could not be saved. Nothing was removed then.
  std::optional<std::string> problem;
  bool saveFailed = false;

  long long totalTakenIn() const;
};

using IntakeCompletion = std::function<void(IntakeReport report)>;

// Takes in root / "messages" / uid of `live` (the process-wide tree by
// default). Without a user id `done` runs at once with an empty report.
void takeInInbox(store::MealPlanPtr live, IntakeCompletion done);
void takeInInbox(store::MealPlanPtr live, const cloud::CloudRef& root, IntakeCompletion done);

// The report in lines for a person: "took in 3 messages from bob, 1 message
// from carol" and "skipped 2 unusable messages"; none when nothing happened.
std::vector<std::string> describeIntake(const IntakeReport& report);

}  // namespace mensaro::sync
