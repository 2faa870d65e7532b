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
#include <cstdio>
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
  if (!date) {
    throw CommandFailed("bad date: " + text +
                        " (expected YYYY-MM-DD or an RFC 3339 time, years 1678 to 2261)");
  }
  return *date;
}

DayAddress addressOfDate(dispatch::Time date) {
  calendar::MyDatePicker picker;
  picker.date = date;
  picker.refreshWeek(false);
  return DayAddress{picker.selectedWeek.get(), picker.doa, picker.firstDayOfWeek.get()};
}

std::string dayText(dispatch::Time date) {
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto c = foundation::Calendar::current().components(date);
  return std::string(kWeekdays[(c.weekday + 6) % 7]) + " " + std::to_string(c.day) + " " +
         kMonths[(c.month + 11) % 12] + " " + std::to_string(c.year);
}

std::string quotedText(const std::string& text) {
  constexpr size_t kShown = 60;
  std::string out = "\"";
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool startsCharacter = (c & 0xC0) != 0x80;
    if (startsCharacter && characters++ == kShown) {
      out += "…";
      break;
    }
    out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : text[i];
  }
  return out + "\"";
}

void confirm(const std::string& line) { std::printf("%s\n", line.c_str()); }

store::MealPlanPtr openStore(const std::filesystem::path& documents) {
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
  if (!documents.empty()) return live;  // not the own store: its backup is not watched

  // The load's backup watch, on the live store (the holder has no user id).
  // A restore it starts ends with a save; the command goes on after that.
  if (const auto& watch = store::storeHooks().watchCloudBackup) watch(*live);
  const bool settled = dispatcher.runMainUntil(
      [&] { return !live->loadingBackup && !live->isDownloading && !live->queuedSave; }, kSaveTimeout);
  if (!settled) throw CommandFailed("the cloud backup did not settle");
  return live;
}

void finishCloudWork(store::MealPlan& live) {
  auto& dispatcher = dispatch::current();
  // A scheduled upload runs 1.5 s after the save; its snapshot is taken on
  // the main queue, so keep pumping until it has been handed to the cloud.
  const bool uploaded = dispatcher.runMainUntil([&] { return !live.backupScheduled; }, kSaveTimeout);
  // The change messages go out on a background queue.
  sync::waitForOutgoingMessages();
  if (live.uid) cloud::CloudDatabase::shared().flush();
  if (!uploaded) throw CommandFailed("the cloud backup was not uploaded");
}

void editAndSave(const std::function<void(store::MealPlan& live)>& edit, SaveKind kind,
                 const std::filesystem::path& documents) {
  auto& dispatcher = dispatch::current();
  store::MealPlanPtr live = openStore(documents);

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
  // The change messages and the cloud backup: let them reach the cloud
  // before the process exits.
  finishCloudWork(*live);
}

}  // namespace mensaro::mealplan
