#include "sync/catch_up.h"

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "sync/appliers.h"
#include "sync/message.h"

#include <algorithm>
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

// "uid" and "connections" of the shared suite, when both are texts and
// neither the user id nor the first connection is empty.
std::optional<Household> householdFromSharedSuite() {
  const auto suite = foundation::UserDefaults::suite(foundation::kAppGroup);
  auto uid = suite.string(store::kUidKey);
  auto connections = suite.string(store::kConnectionsKey);
  if (!uid || !connections || uid->empty()) return std::nullopt;
  Household household{std::move(*uid), {}};
  std::string_view rest = *connections;
  while (true) {
    const size_t at = rest.find('#');
    household.connections.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  if (household.connections.front().empty()) return std::nullopt;
  return household;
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
    batch.records[*timestamp].push_back(&record);
  }
  return batch;
}

void applyMessage(const CloudValue& record, MealPlan& store) {
  const std::string_view message = textAt(record, kMessageKey);
  if (message.empty()) return;
  const long long firstDay = integerAt(record, kFirstDayOfWeekKey).value_or(store.firstDateOfWeek);
  const std::string_view type = textAt(record, kTypeKey);
  if (type.empty()) return;
  for (const DispatchTarget& target : kDispatchTable) {
    if (target.type != type) continue;
    if (target.withFirstDay) {
      target.withFirstDay(message, store, firstDay);
    } else {
      target.withoutFirstDay(message, store);
    }
    return;
  }
}

void applyMessageBatch(const MealPlan& store, const MessageBatch& batch,
                       const FetchCompletion& completion) {
  std::vector<const CloudValue*> ordered;
  for (const auto& [timestamp, records] : batch.records) {
    ordered.insert(ordered.end(), records.begin(), records.end());
  }
  // A "FULL" replaces the week plan, reserve dishes and snacks whatever they
  // held, and nothing else: every "FULL" before the last one that will apply
  // leaves no trace, so it is not parsed at all. (Messages in between still
  // apply; what they change there is replaced as well.)
  size_t lastFull = ordered.size();
  for (size_t i = ordered.size(); i-- > 0;) {
    const CloudValue& record = *ordered[i];
    if (textAt(record, kTypeKey) == kFull && carriesFullState(textAt(record, kMessageKey))) {
      lastFull = i;
      break;
    }
  }
  MealPlanPtr snapshot = store.makeSnapshot();
  for (size_t i = 0; i < ordered.size(); ++i) {
    if (i < lastFull && lastFull < ordered.size() && textAt(*ordered[i], kTypeKey) == kFull) continue;
    applyMessage(*ordered[i], *snapshot);
  }
  completion(std::move(snapshot), false);
}

void fetchPendingMessages(MealPlanPtr store, FetchCompletion completion) {
  if (!store->uid || store->uid->empty()) {
    completion(std::move(store), false);
    return;
  }
  cloud::CloudDatabase::configure();
  fetchPendingMessages(std::move(store), cloud::CloudDatabase::root(), std::move(completion));
}

void fetchPendingMessages(MealPlanPtr store, const cloud::CloudRef& root,
                          FetchCompletion completion) {
  if (!store->uid || store->uid->empty()) {
    completion(std::move(store), false);
    return;
  }
  const cloud::CloudRef inbox = root.child(kMessagesNode).child(*store->uid);
  inbox.getValue([store, completion = std::move(completion)](
                     std::optional<cloud::CloudError> error,
                     std::optional<cloud::CloudSnapshot> snapshot) mutable {
    if (error || !snapshot || !snapshot->exists()) {
      completion(std::move(store), false);
      return;
    }
    // The batch points into the snapshot's value; keep that alive with it.
    auto held = std::make_shared<const cloud::CloudSnapshot>(std::move(*snapshot));
    std::shared_ptr<const CloudValue> value(held, &held->value());
    auto batch = std::make_shared<MessageBatch>(buildMessageBatch(std::move(value), store->connections));
    dispatch::globalQueue(dispatch::QoS::background)
        .async([store = std::move(store), batch = std::move(batch),
                completion = std::move(completion)] {
          applyMessageBatch(*store, *batch, completion);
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
  fetchPendingMessages(std::move(loaded), std::move(buildEntry));
  return true;
}

bool signInFromSharedSuite(MealPlan& plan) {
  // A signed-in user needs no household: the uid alone enables cloud backups.
  const auto suite = foundation::UserDefaults::suite(foundation::kAppGroup);
  auto uid = suite.string(store::kUidKey);
  if (!uid || uid->empty()) return false;
  store::TextList members;
  if (auto connections = suite.string(store::kConnectionsKey)) {
    std::string_view rest = *connections;
    while (!rest.empty()) {
      const size_t at = std::min(rest.find('#'), rest.size());
      if (at > 0) members.emplace_back(rest.substr(0, at));
      rest.remove_prefix(std::min(at + 1, rest.size()));
    }
  }
  plan.assign(&MealPlan::uid, std::optional<std::string>(std::move(*uid)));
  plan.assign(&MealPlan::connections, std::move(members));
  return true;
}

}  // namespace mensaro::sync
