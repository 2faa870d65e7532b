/*
 * Runs one intake of a user's inbox as a chain of asynchronous steps sharing a single Intake
 * object. The records are first read without their messages and sorted into those to replay, those
 * applied by an earlier run, and those that are malformed. The replay then changes the live store
 * on a background queue, and settle() saves the store if anything was applied. Removal comes last:
 * the applied push keys go into the standard defaults after the save and before the first removal,
 * so an interruption in between leads to another removal, not another replay.
 */
#include "sync/inbox_intake.h"

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "sync/catch_up.h"
#include "sync/message.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

namespace mensaro::sync {

using cloud::CloudValue;
using store::MealPlan;
using store::MealPlanPtr;

namespace {

using KeySet = std::set<std::string>;

// Null when the key is missing, so callers can treat a missing field and one without text alike.
const std::string* textField(const CloudValue& record, const char* key) {
  const CloudValue* value = record.find(key);
  return value ? value->text() : nullptr;
}

// A missing value or one that is not an array reads as no ids, and entries that are not text are
// passed over.
KeySet readProcessedIds() {
  KeySet ids;
  const auto value = foundation::UserDefaults::standard().object(kProcessedMessageIdsKey);
  const auto* list = value ? std::get_if<foundation::DefaultsArray>(&value->storage()) : nullptr;
  if (!list) return ids;
  for (const auto& id : *list) {
    if (const std::string* text = id.text()) ids.insert(*text);
  }
  return ids;
}

// Replaces the whole stored list, so callers must pass every id that is to stay marked. An empty
// set removes the key instead of storing an empty array.
void writeProcessedIds(const KeySet& ids) {
  const auto defaults = foundation::UserDefaults::standard();
  if (ids.empty()) {
    defaults.remove(kProcessedMessageIdsKey);
    return;
  }
  defaults.set(kProcessedMessageIdsKey, foundation::DefaultsArray(ids.begin(), ids.end()));
}

// How the records of an inbox read without messages divide before a replay.
struct InboxSorting {
  std::shared_ptr<CloudValue> candidates = std::make_shared<CloudValue>(CloudValue::Map());
  KeySet processed;  // applied by an earlier run whose removal failed
  std::vector<std::string> malformed;
};

// Each record is left in place, listed as processed, listed as malformed, or copied into the
// candidates. An inbox value that is not a map gives an empty sorting, so nothing is replayed or
// removed.
InboxSorting sortInbox(const CloudValue& inbox, const store::TextList& connections,
                       const KeySet& processedBefore) {
  InboxSorting sorting;
  const CloudValue::Map* records = inbox.map();
  if (!records) return sorting;
  // The views point into the strings of connections, which must stay unchanged while this set is
  // in use.
  std::unordered_set<std::string_view> members;
  for (const std::string& member : connections) {
    if (!member.empty()) members.insert(member);
  }
  for (const auto& [pushKey, record] : *records) {
    if (processedBefore.contains(pushKey)) {
      sorting.processed.insert(pushKey);
      continue;
    }
    const std::string* sender = record.isMap() ? textField(record, kUserFromKey) : nullptr;
    // This test must come before the check of the other fields: a stranger's record without a type
    // or timestamp stays in the inbox, whereas the same record from a member is malformed and gets
    // removed.
    if (sender && !sender->empty() && !members.contains(*sender)) continue;  // not a member (yet)
    const CloudValue* timestamp = record.isMap() ? record.find(kTimestampKey) : nullptr;
    const std::string* type = record.isMap() ? textField(record, kTypeKey) : nullptr;
    if (!sender || sender->empty() || !timestamp || !timestamp->integer() || !type || type->empty()) {
      sorting.malformed.push_back(pushKey);
      continue;
    }
    (*sorting.candidates->map())[pushKey] = record;
  }
  return sorting;
}

// One run of the intake, shared by its asynchronous steps.
struct Intake {
  Intake(MealPlanPtr live, cloud::CloudRef inbox, IntakeCompletion done)
      : live(std::move(live)), inbox(std::move(inbox)), done(std::move(done)) {}

  MealPlanPtr live;
  cloud::CloudRef inbox;
  IntakeCompletion done;
  IntakeReport report;
  KeySet processedBefore;  // still in the inbox
  KeySet applied;
  // Filled in two stages: after sorting with the keys processed earlier and the malformed ones,
  // after the replay with the applied and the unusable ones.
  std::vector<std::string> toRemove;
};
using IntakePtr = std::shared_ptr<Intake>;

// Must be reached once per run, because it moves the callback and the report out of the intake.
void finish(const IntakePtr& intake) {
  IntakeCompletion done = std::move(intake->done);
  done(std::move(intake->report));
}

void finishOnMain(IntakePtr intake) {
  dispatch::mainQueue().async([intake = std::move(intake)] { finish(intake); });
}

// Removes exactly the records read (never one that arrived meanwhile); the
// applied ones stay marked as processed until their removal succeeded.
void removeTakenRecords(const IntakePtr& intake) {
  KeySet processed = intake->processedBefore;
  processed.insert(intake->applied.begin(), intake->applied.end());
  writeProcessedIds(processed);
  if (intake->toRemove.empty()) {
    finish(intake);
    return;
  }
  // Shared by the removal handlers; the last one to answer ends the run.
  struct Removals {
    KeySet processed;
    std::mutex mutex;
    size_t left = 0;
    KeySet failed;
  };
  auto removals = std::make_shared<Removals>();
  removals->processed = std::move(processed);
  // The full count is set before the first removal starts. Counting up inside the loop could let
  // an early answer reach zero and finish the run too soon.
  removals->left = intake->toRemove.size();
  for (const std::string& key : intake->toRemove) {
    intake->inbox.child(key).removeValue([intake, removals, key](std::optional<cloud::CloudError> error) {
      std::lock_guard lock(removals->mutex);
      if (error) removals->failed.insert(key);
      // Failed removals count down too, so the run ends even when none succeeds.
      if (--removals->left > 0) return;
      dispatch::mainQueue().async([intake, removals] {
        // Only the applied records still in the inbox stay marked.
        KeySet stillThere;
        // For example, with a and b processed, a malformed m, and failed removals of b and m, only
        // b stays marked. m needs no mark, since the next run sorts it as malformed again.
        std::set_intersection(removals->processed.begin(), removals->processed.end(),
                              removals->failed.begin(), removals->failed.end(),
                              std::inserter(stillThere, stillThere.end()));
        writeProcessedIds(stillThere);
        finish(intake);
      });
    });
  }
}

// Main queue, after the replay: counts, saves what was applied, removes.
void settle(const IntakePtr& intake, const ReplayLog& log) {
  // An ordered map, which is what gives the report its ascending senders.
  std::map<std::string, long long> bySender;
  for (const BatchRecord& entry : log.applied) {
    const std::string* sender = textField(*entry.record, kUserFromKey);
    ++bySender[sender ? *sender : std::string()];
    intake->applied.insert(*entry.pushKey);
    intake->toRemove.push_back(*entry.pushKey);
  }
  for (const BatchRecord& entry : log.unusable) intake->toRemove.push_back(*entry.pushKey);
  intake->report.takenIn.assign(bySender.begin(), bySender.end());
  // Added to the malformed records already counted during sorting, hence += and not a plain
  // assignment.
  intake->report.unusable += static_cast<long long>(log.unusable.size());

  // Without applied records the store needs no save, but earlier processed, malformed and unusable
  // records still have to be removed.
  if (intake->applied.empty()) {
    removeTakenRecords(intake);
    return;
  }
  MealPlan& live = *intake->live;
  live.assign(&MealPlan::noMessages, true);
  live.requestSave(0, false, false, false, [intake](int result) {
    // A result of 0 means the save failed. The run then ends before any id is written or record
    // removed, so the records remain in the inbox for a later run.
    if (result == 0) {
      intake->report.saveFailed = true;
      intake->report.problem = "the plan holding the messages taken in could not be saved";
      finish(intake);
      return;
    }
    removeTakenRecords(intake);
  });
}

}  // namespace

long long IntakeReport::totalTakenIn() const {
  long long total = 0;
  for (const auto& [sender, count] : takenIn) total += count;
  return total;
}

// Without a user id the callback runs before this call returns, and the cloud database is not
// configured.
void takeInInbox(MealPlanPtr live, IntakeCompletion done) {
  if (!live->uid || live->uid->empty()) {
    done(IntakeReport());
    return;
  }
  cloud::CloudDatabase::configure();
  takeInInbox(std::move(live), cloud::CloudDatabase::root(), std::move(done));
}

// Repeats the user id check because callers can enter here directly with a root of their own.
void takeInInbox(MealPlanPtr live, const cloud::CloudRef& root, IntakeCompletion done) {
  if (!live->uid || live->uid->empty()) {
    done(IntakeReport());
    return;
  }
  // Built before the intake, since live is moved into it and its uid is needed for the path.
  const cloud::CloudRef inbox = root.child(kMessagesNode).child(*live->uid);
  auto intake = std::make_shared<Intake>(std::move(live), inbox, std::move(done));
  // Carried by value through the handlers to the sorting step, where only the ids still found in
  // the inbox are kept.
  const KeySet processedBefore = readProcessedIds();
  // The records without their messages: the replay reads each one it needs.
  intake->inbox.getValue(
      cloud::CloudReadOptions{.omitChildKey = kMessageKey},
      [intake, processedBefore](std::optional<cloud::CloudError> error, std::optional<cloud::CloudSnapshot> snapshot) {
        if (error || !snapshot) {
          intake->report.problem = "could not read the inbox: " + (error ? error->message : std::string("no answer"));
          finishOnMain(intake);
          return;
        }
        // No inbox at all is a normal outcome: the report stays empty, and the stored ids are not
        // rewritten.
        if (!snapshot->exists()) {
          finishOnMain(intake);
          return;
        }
        auto skeleton = std::make_shared<const CloudValue>(snapshot->takeValue());
        // Sorting hops to the main queue because it reads the connections of the live store.
        dispatch::mainQueue().async([intake, skeleton, processedBefore] {
          InboxSorting sorting = sortInbox(*skeleton, intake->live->connections, processedBefore);
          intake->processedBefore = sorting.processed;
          // Records applied by an earlier run skip the replay and are only queued for another
          // removal.
          intake->toRemove.assign(sorting.processed.begin(), sorting.processed.end());
          intake->toRemove.insert(intake->toRemove.end(), sorting.malformed.begin(), sorting.malformed.end());
          intake->report.unusable = static_cast<long long>(sorting.malformed.size());
          auto batch = std::make_shared<MessageBatch>(
              buildMessageBatch(std::move(sorting.candidates), intake->live->connections));
          // The skeleton lacks the messages, so the batch gets this source to fetch them from the
          // inbox during the replay.
          batch->messages = messagesOfInbox(intake->inbox);
          // Announced here, while still on the main queue, before the background replay starts
          // changing the store.
          intake->live->notifyWillChange();
          // The live store is handed over to the replay until it is back on the main queue.
          dispatch::globalQueue(dispatch::QoS::background).async([intake, batch] {
            auto log = std::make_shared<ReplayLog>();
            replayBatch(*batch, *intake->live, log.get());
            // batch is captured although settle() does not take it: the log entries reach their
            // keys and records through pointers, and the capture keeps the batch alive until they
            // have been read.
            dispatch::mainQueue().async([intake, batch, log] { settle(intake, *log); });
          });
        });
      });
}

// Gives at most two lines. With 3 from bob, 1 from carol and 2 unusable, they are "took in 3
// messages from bob, 1 message from carol" and "skipped 2 messages that could never be used". The
// problem text is not included, so callers must show it themselves.
std::vector<std::string> describeIntake(const IntakeReport& report) {
  auto messages = [](long long count) {
    return std::to_string(count) + (count == 1 ? " message" : " messages");
  };
  std::vector<std::string> lines;
  if (!report.takenIn.empty()) {
    std::string line = "took in ";
    for (size_t i = 0; i < report.takenIn.size(); ++i) {
      if (i > 0) line += ", ";
      line += messages(report.takenIn[i].second) + " from " + report.takenIn[i].first;
    }
    lines.push_back(std::move(line));
  }
  if (report.unusable > 0) lines.push_back("skipped " + messages(report.unusable) + " that could never be used");
  return lines;
}

}  // namespace mensaro::sync
