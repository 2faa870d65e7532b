#pragma once
// The inbox a member finds after another member's run of saves with no purge
// in between: kFullMessages "FULL" messages of the sender's household (one
// meal of its last week changed before every save), its shopping messages and
// its four recipe messages, all from "you", one minute apart. The receiver
// side is "me", connected to "you", with Monday as its first day.
//
// Single-threaded; call from a benchmark's set-up.

#include "platform/cloud/cloud_value.h"
#include "store/meal_plan.h"

#include <cstddef>

namespace mensaro::bench {

inline constexpr int kFullMessages = 26;

struct HouseholdInbox {
  cloud::CloudValue records;     // push key -> message record
  std::size_t payloadBytes = 0;  // the messages' texts together
};

// Builds the inbox from `sender`, which it edits as the saves would.
HouseholdInbox householdInbox(store::MealPlan& sender);

// Makes `plan` the receiving member of that inbox.
void makeReceiver(store::MealPlan& plan);

}  // namespace mensaro::bench
