#pragma once
// Load-edit-save plumbing of the companion's editing commands. A session loads
// the companion's own store exactly as a load does, lets the cloud backup
// watch settle (a newer cloud copy is restored first), hands the store to the
// command's edit on the main queue, saves it through the save pipeline
// (requestSave) and pumps the main queue until the save's completion, any save
// deferred behind it, the scheduled cloud upload and the change messages have
// finished.
//
// Used from main() on the main thread, one session at a time. Failures throw
// CommandFailed with one line: a failed save names the file that could not be
// written; the edit may throw CommandFailed itself before anything is saved.

#include "platform/cloud/outbox.h"
#include "platform/dispatch/dispatch.h"
#include "store/meal_plan.h"
#include "sync/inbox_intake.h"

#include <functional>
#include <string>

namespace mensaro::mealplan {

// Where a calendar day lives in the plan: its week key and its position in the
// user's week, with the companion's first-day-of-week setting (mirrored into
// the shared suite, as the main application does).
struct DayAddress {
  long long weekKey = 0;
  int position = 0;
  int firstDayOfWeek = 0;
};

// A command-line date (YYYY-MM-DD or RFC 3339); throws CommandFailed when it
// is neither.
dispatch::Time parseDate(const std::string& text);
DayAddress addressOfDate(dispatch::Time date);

// The companion's outbox of cloud writes kept while the cloud was unreachable.
std::filesystem::path outboxFile();

// At the start of a command that reaches the cloud: keeps failed cloud writes
// in the outbox from now on, and sends what earlier runs kept, in order,
// before anything new. Says nothing; the report tells what happened. Throws
// CommandFailed when MENSARO_CLOUD_URL names no cloud.
cloud::OutboxReport sendOutboxFirst();
// "cloud unreachable: 7 changes kept in the outbox and sent on the next run"
std::string keptChangesLine(const std::string& why, long long kept);
// "1 change", "7 changes".
std::string countOfChanges(long long count);

// A day as the edit confirmations name it: "Mon 14 Dec 2026".
std::string dayText(dispatch::Time date);
// A user's text in a one-line confirmation: quoted, line breaks shown as
// blanks, cut after 60 characters ("…").
std::string quotedText(const std::string& text);
// Prints the one-line confirmation of a finished edit on standard output.
void confirm(const std::string& line);

struct SaveKind {
  bool shoppingOnly = false;
};

// Loads the companion's store from `documents` (empty: its own documents
// folder) with the household of the shared suite as the live store of this
// process. For the own folder it also starts the cloud backup watch and pumps
// the main queue until the watch has settled: the cloud copy found not newer,
// or restored (and that restore's save finished), or the attempt ended. Then
// it takes in the household's inbox (sync/inbox_intake.h) and saves what it
// took in; `tookIn` (when given) learns what that was. Another folder's plan
// is loaded only after the own store has taken in its inbox, so that no
// message is left behind to be replayed over the plan that replaces it.
store::MealPlanPtr openStore(const std::filesystem::path& documents = {},
                             sync::IntakeReport* tookIn = nullptr);

// After the last save of a command: pumps the main queue until a scheduled
// cloud upload has been handed to the cloud, waits for the change messages,
// and flushes the cloud client.
void finishCloudWork(store::MealPlan& live);

// Loads the store from `documents` (empty: the companion's own documents
// folder), lets `edit` change the loaded store (the live store of this
// process) and saves it. `documents` is only read; the save writes the
// companion's own folder.
void editAndSave(const std::function<void(store::MealPlan& live)>& edit, SaveKind kind = {},
                 const std::filesystem::path& documents = {});

}  // namespace mensaro::mealplan
