#include "sync/catch_up.h"

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "sync/appliers.h"
#include "sync/message.h"

#include <algorithm>
#include <future>
#include <optional>
#include <unordered_set>

namespace mensaro::sync {

using cloud::CloudValue;
using store::MealPlan;
using store::MealPlanPtr;

namespace {

using PlanApplier = void (*)(std::string_view, MealPlan&, long long);
using PlainApplier = void (*)(std::string_view, MealPlan&);

struct DispatchTarget {
  std::string_view type;
  PlanApplier withFirstDay;   // set when the applier takes the sender's first day
  PlainApplier withoutFirstDay;
};

constexpr DispatchTarget kDispatchTable[] = {
    {"WEEKPLANMODIF", applyWeekPlanChanges, nullptr},
    {"EXTRASMODIF", nullptr, applyExtrasChanges},
    {"SNACKPLANMODIF", applySnackPlanChanges, nullptr},
    {"FULL", applyFullState, nullptr},
    {"RULESMODIF", nullptr, applyRules},
    {"SHOPPINGLISTMODIF", nullptr, applyShoppingChanges},
    {"INITIAL", applyInitialState, nullptr},
    {"NOTES", applyNotes, nullptr},
    {"RECIPEMODIF", nullptr, applyRecipeChanges},
};

// The text at `key` of a record, or empty when missing or not a text.
std::string_view textAt(const CloudValue& record, const char* key) {
  const CloudValue* value = record.find(key);
  const std::string* text = value ? value->text() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

std::optional<long long> integerAt(const CloudValue& record, const char* key) {
  const CloudValue* value = record.find(key);
  const std::int64_t* number = value ? value->integer() : nullptr;
  if (!number) return std::nullopt;
  return static_cast<long long>(*number);
}

struct Household {
  std::string uid;
  store::TextList connections;
};

// The members of a "connections" text: the pieces between "#", empty ones
// kept (a text without "#" is one member).
store::TextList splitConnections(std::string_view connections) {
  store::TextList members;
  while (true) {
    const size_t at = connections.find('#');
    members.emplace_back(connections.substr(0, at));
    if (at == std::string_view::npos) return members;
    connections.remove_prefix(at + 1);
  }
}

// "uid" and "connections" of the shared suite, when both are texts and
// neither the user id nor the first connection is empty.
std::optional<Household> householdFromSharedSuite() {
  const auto suite = foundation::UserDefaults::suite(foundation::kAppGroup);
  auto uid = suite.string(store::kUidKey);
  auto connections = suite.string(store::kConnectionsKey);
  if (!uid || !connections || uid->empty()) return std::nullopt;
  Household household{std::move(*uid), splitConnections(*connections)};
  if (household.connections.front().empty()) return std::nullopt;
  return household;
}

// The "message" of the inbox record at `pushKey`, read now (null when it is
// gone or the read fails). Waits for the cloud database's thread, which never
// waits for this one.
CloudValue readMessage(const cloud::CloudRef& inbox, const std::string& pushKey) {
  auto promise = std::make_shared<std::promise<CloudValue>>();
  std::future<CloudValue> message = promise->get_future();
  inbox.child(pushKey).child(kMessageKey).getValue(
      [promise](std::optional<cloud::CloudError> error, std::optional<cloud::CloudSnapshot> snapshot) {
        promise->set_value(error || !snapshot ? CloudValue() : snapshot->takeValue());
      });
  try {
    return message.get();
  } catch (const std::future_error&) {  // the handler was dropped uncalled
    return CloudValue();
  }
}

}  // namespace

MessageBatch buildMessageBatch(std::shared_ptr<const CloudValue> inbox,
                               const store::TextList& connections) {
  MessageBatch batch;
  batch.inbox = std::move(inbox);
  const CloudValue::Map* records = batch.inbox ? batch.inbox->map() : nullptr;
  if (!records) return batch;
  // Empty member ids never accept anything.
  std::unordered_set<std::string_view> members;
  for (const std::string& member : connections) {
    if (!member.empty()) members.insert(member);
  }
  for (const auto& [pushKey, record] : *records) {
    if (!record.isMap()) continue;
    auto timestamp = integerAt(record, kTimestampKey);
    if (!timestamp) continue;
    std::string_view sender = textAt(record, kUserFromKey);
    if (sender.empty() || !members.contains(sender)) continue;
    if (textAt(record, kTypeKey).empty()) continue;
    batch.records[*timestamp].push_back({&pushKey, &record});
  }
  return batch;
}

namespace {

// Applies one payload through the dispatch table; empty payloads and types,
// and unknown types, change nothing.
void applyPayload(std::string_view type, std::string_view message, std::optional<long long> firstDay,
                  MealPlan& store) {
  if (message.empty() || type.empty()) return;
  for (const DispatchTarget& target : kDispatchTable) {
    if (target.type != type) continue;
    if (target.withFirstDay) {
      target.withFirstDay(message, store, firstDay.value_or(store.firstDateOfWeek));
    } else {
      target.withoutFirstDay(message, store);
    }
    return;
  }
}

bool isDispatched(std::string_view type) {
  for (const DispatchTarget& target : kDispatchTable) {
    if (target.type == type) return true;
  }
  return false;
}

// The message of `entry`: its own "message" field, or, with a source, the
// value the source gives, kept in `held` (which the view points into).
std::string_view messageOf(const MessageBatch& batch, const BatchRecord& entry, CloudValue& held) {
  if (!batch.messages) return textAt(*entry.record, kMessageKey);
  held = batch.messages(*entry.pushKey);
  const std::string* text = held.text();
  return text ? std::string_view(*text) : std::string_view();
}

bool usablePayload(std::string_view type, std::string_view message) {
  if (message.empty() || !isDispatched(type)) return false;
  if (type == kInitial) return carriesInitialState(message);
  return true;
}

}  // namespace

void replayBatch(const MessageBatch& batch, MealPlan& target, ReplayLog* log) {
  std::vector<BatchRecord> ordered;
  for (const auto& [timestamp, records] : batch.records) {
    ordered.insert(ordered.end(), records.begin(), records.end());
  }
  // A "FULL" replaces the week plan, reserve dishes and snacks whatever they
  // held, and nothing else: every "FULL" before the last one that will apply
  // leaves no trace, and those after it would change nothing, so only that one
  // is applied. (Messages in between still apply; what they change there is
  // replaced as well.) Its message is looked for from the end and kept.
  size_t lastFull = ordered.size();
  CloudValue fullHeld;
  std::string_view fullMessage;
  for (size_t i = ordered.size(); i-- > 0;) {
    if (textAt(*ordered[i].record, kTypeKey) != kFull) continue;
    std::string_view message = messageOf(batch, ordered[i], fullHeld);
    if (carriesFullState(message)) {
      lastFull = i;
      fullMessage = message;
      break;
    }
  }
  auto tell = [log](std::vector<BatchRecord> ReplayLog::*list, const BatchRecord& entry) {
    if (log) (log->*list).push_back(entry);
  };
  for (size_t i = 0; i < ordered.size(); ++i) {
    const CloudValue& record = *ordered[i].record;
    const std::string_view type = textAt(record, kTypeKey);
    const auto firstDay = integerAt(record, kFirstDayOfWeekKey);
    if (i == lastFull) {
      applyPayload(type, fullMessage, firstDay, target);
      fullHeld = CloudValue();
      tell(&ReplayLog::applied, ordered[i]);
      continue;
    }
    if (type == kFull) {
      // The ones after the last usable "FULL" were read and found unusable.
      tell(i > lastFull || lastFull == ordered.size() ? &ReplayLog::unusable : &ReplayLog::applied,
           ordered[i]);
      continue;
    }
    if (!isDispatched(type)) {  // nothing to read for these
      tell(&ReplayLog::unusable, ordered[i]);
      continue;
    }
    CloudValue held;
    const std::string_view message = messageOf(batch, ordered[i], held);
    const bool usable = usablePayload(type, message);
    if (usable) applyPayload(type, message, firstDay, target);
    tell(usable ? &ReplayLog::applied : &ReplayLog::unusable, ordered[i]);
  }
}

MessageSource messagesOfInbox(const cloud::CloudRef& inbox) {
  return [inbox](const std::string& pushKey) { return readMessage(inbox, pushKey); };
}

void applyMessage(const CloudValue& record, MealPlan& store) {
  applyPayload(textAt(record, kTypeKey), textAt(record, kMessageKey),
               integerAt(record, kFirstDayOfWeekKey), store);
}

void applyMessageBatch(const MealPlan& store, const MessageBatch& batch,
                       const FetchCompletion& completion) {
  MealPlanPtr snapshot = store.makeSnapshot();
  replayBatch(batch, *snapshot);
  completion(std::move(snapshot), false);
}

void applyMessageBatchInPlace(MealPlanPtr store, const MessageBatch& batch,
                              const FetchCompletion& completion) {
  replayBatch(batch, *store);
  completion(std::move(store), false);
}

void fetchPendingMessages(MealPlanPtr store, FetchCompletion completion, ReplayOnto onto) {
  if (!store->uid || store->uid->empty()) {
    completion(std::move(store), false);
    return;
  }
  cloud::CloudDatabase::configure();
  fetchPendingMessages(std::move(store), cloud::CloudDatabase::root(), std::move(completion), onto);
}

void fetchPendingMessages(MealPlanPtr store, const cloud::CloudRef& root,
                          FetchCompletion completion, ReplayOnto onto) {
  if (!store->uid || store->uid->empty()) {
    completion(std::move(store), false);
    return;
  }
  const cloud::CloudRef inbox = root.child(kMessagesNode).child(*store->uid);
  // The records without their messages first: those the replay needs are
  // read one at a time, so a long inbox of full states is never held whole.
  inbox.getValue(cloud::CloudReadOptions{.omitChildKey = kMessageKey},
                 [inbox, store, onto, completion = std::move(completion)](
                     std::optional<cloud::CloudError> error,
                     std::optional<cloud::CloudSnapshot> snapshot) mutable {
    if (error || !snapshot || !snapshot->exists()) {
      completion(std::move(store), false);
      return;
    }
    auto value = std::make_shared<const CloudValue>(snapshot->takeValue());
    auto batch = std::make_shared<MessageBatch>(buildMessageBatch(std::move(value), store->connections));
    batch->messages = messagesOfInbox(inbox);
    dispatch::globalQueue(dispatch::QoS::background)
        .async([store = std::move(store), batch = std::move(batch), onto,
                completion = std::move(completion)]() mutable {
          if (onto == ReplayOnto::store) {
            applyMessageBatchInPlace(std::move(store), *batch, completion);
          } else {
            applyMessageBatch(*store, *batch, completion);
          }
        });
  });
}

bool catchUpHousehold(MealPlanPtr loaded, FetchCompletion buildEntry) {
  auto household = householdFromSharedSuite();
  if (!household) return false;
  cloud::CloudDatabase::configure();
  cloud::CloudDatabase::useSharedSignInGroup(foundation::kAppGroup);
  loaded->uid = std::move(household->uid);
  loaded->connections = std::move(household->connections);
  // The loaded store is the caller's own: replaying onto it spares a copy of
  // the whole household, which an extension's memory could not hold twice.
  fetchPendingMessages(std::move(loaded), std::move(buildEntry), ReplayOnto::store);
  return true;
}

bool signInFromSharedSuite(MealPlan& plan) {
  // A signed-in user needs no household: the uid alone enables cloud backups.
  const auto suite = foundation::UserDefaults::suite(foundation::kAppGroup);
  auto uid = suite.string(store::kUidKey);
  if (!uid || uid->empty()) return false;
  store::TextList members;
  if (auto connections = suite.string(store::kConnectionsKey)) {
    members = splitConnections(*connections);
    std::erase(members, std::string());
  }
  plan.assign(&MealPlan::uid, std::optional<std::string>(std::move(*uid)));
  plan.assign(&MealPlan::connections, std::move(members));
  return true;
}

}  // namespace mensaro::sync
