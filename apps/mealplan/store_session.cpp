#include "apps/mealplan/store_session.h"

#include "apps/mealplan/command_registry.h"
#include "calendar/my_date_picker.h"
#include "platform/cloud/cloud_database.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/store_hooks.h"
#include "sync/catch_up.h"
#include "sync/sending.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace mensaro::mealplan {
namespace {

// A save and the saves deferred behind it finish well within this (virtual
// or real) time; beyond it the command gives up instead of hanging.
constexpr auto kSaveTimeout = std::chrono::minutes(2);

}  // namespace

dispatch::Time parseDate(const std::string& text) {
  auto date = foundation::parseDateArgument(text);
  if (!date) throw CommandFailed("bad date: " + text + " (expected YYYY-MM-DD or an RFC 3339 time)");
  return *date;
}

DayAddress addressOfDate(dispatch::Time date) {
  calendar::MyDatePicker picker;
  picker.date = date;
  picker.refreshWeek(false);
  return DayAddress{picker.selectedWeek.get(), picker.doa, picker.firstDayOfWeek.get()};
}

void editAndSave(const std::function<void(store::MealPlan& live)>& edit, SaveKind kind,
                 const std::filesystem::path& documents) {
  auto& dispatcher = dispatch::current();

  // Load as a load does; the loaded store becomes this process's live store.
  auto holder = store::MealPlan::create();
  store::MealPlanPtr live;
  holder->loadAll([&](store::LoadOutcome outcome) { live = outcome.loaded; },
                  documents.empty() ? store::MealPlan::documentsDirectory() : documents);
  dispatcher.runMainUntil([&] { return !holder->isDownloading; });
  if (!live) throw CommandFailed("the plan could not be loaded");
  live->internalTimestamp = holder->internalTimestamp;
  live->firstDateOfWeek = addressOfDate(dispatch::now()).firstDayOfWeek;
  sync::signInFromSharedSuite(*live);

  // Remember which files failed, to name them.
  std::mutex failuresMutex;
  std::vector<std::string> failedFiles;
  auto& hooks = store::storeHooks();
  auto previousSaveFailed = hooks.saveFailed;
  hooks.saveFailed = [&](const std::string& fileName, const std::string& error) {
    std::lock_guard lock(failuresMutex);
    failedFiles.push_back(fileName + " (" + error + ")");
  };
  struct RestoreHook {
    std::function<void(const std::string&, const std::string&)>& slot;
    std::function<void(const std::string&, const std::string&)> previous;
    ~RestoreHook() { slot = std::move(previous); }
  } restoreHook{hooks.saveFailed, previousSaveFailed};

  std::optional<int> result;
  std::optional<std::string> editError;
  dispatch::mainQueue().async([&] {
    try {
      edit(*live);
    } catch (const CommandFailed& e) {
      editError = e.what();
      return;
    }
    live->requestSave(0, kind.shoppingOnly, false, false, [&](int r) { result = r; });
  });
  // The completion, then any save that waited behind it.
  const bool finished = dispatcher.runMainUntil(
      [&] { return editError || (result && !live->isDownloading && !live->queuedSave); }, kSaveTimeout);
  if (editError) throw CommandFailed(*editError);
  if (!finished) throw CommandFailed("the save did not finish");
  // Let the main-queue blocks the save queued last run too.
  bool drained = false;
  dispatch::mainQueue().async([&] { drained = true; });
  dispatcher.runMainUntil([&] { return drained; }, kSaveTimeout);

  if (*result == 0) {
    // The reports to the cloud are fire-and-forget: deliver them before exiting.
    cloud::CloudDatabase::shared().flush();
    std::lock_guard lock(failuresMutex);
    std::string names;
    for (const auto& file : failedFiles) names += (names.empty() ? "" : ", ") + file;
    throw CommandFailed("could not save " + (names.empty() ? std::string("the plan") : names));
  }
  // The change messages go out on a background queue: let them reach the
  // cloud before the process exits.
  sync::waitForOutgoingMessages();
}

}  // namespace mensaro::mealplan
