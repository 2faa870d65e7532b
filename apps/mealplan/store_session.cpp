#include "apps/mealplan/store_session.h"

#include "apps/mealplan/command_registry.h"
#include "calendar/my_date_picker.h"
#include "platform/cloud/cloud_database.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/store_hooks.h"
#include "store/watch_update.h"
#include "sync/catch_up.h"
#include "sync/sending.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

std::filesystem::path outboxFile() {
  return foundation::paths::containerDirectory(foundation::kAppBundleId) / "Outbox.sqlite";
}

cloud::OutboxReport sendOutboxFirst() {
  // A setting that names no cloud is bad input: refused before anything is
  // done, rather than every write of the command failing one by one.
  foundation::Status status;
  if (!cloud::CloudLocation::fromEnvironment(&status)) throw CommandFailed(status.message);
  auto& database = cloud::CloudDatabase::shared();
  if (!database.enableOutbox(outboxFile())) return {};
  cloud::OutboxReport report = database.sendOutbox();
  if (!report.status) std::fprintf(stderr, "mealplan: %s\n", report.status.message.c_str());
  return report;
}

std::string countOfChanges(long long count) {
  return std::to_string(count) + (count == 1 ? " change" : " changes");
}

std::string keptChangesLine(const std::string& why, long long kept) {
  return why + ": " + countOfChanges(kept) + " kept in the outbox and sent on the next run";
}

namespace {

// Household mode on one machine's own cloud file reaches no member elsewhere:
// said once a run, on standard error, so standard output stays the command's.
void noticeOwnCloudFile(const store::MealPlan& live) {
  static bool told = false;
  const char* url = std::getenv("MENSARO_CLOUD_URL");
  if (told || !live.uid || live.connections.empty() || (url && *url)) return;
  told = true;
  std::fprintf(stderr,
               "mealplan: the household uses this machine's own cloud file (%s); set "
               "MENSARO_CLOUD_URL to share a cloud with members elsewhere\n",
               foundation::paths::cloudDatabaseFile().c_str());
}

// Takes in the household's inbox onto `live` and waits until what was taken
// in is saved and removed. A failed save is the command's failure; an inbox
// that cannot be read leaves the command to go on with the store as it is.
sync::IntakeReport takeInHouseholdInbox(const store::MealPlanPtr& live) {
  if (!live->uid) return {};
  noticeOwnCloudFile(*live);
  std::optional<sync::IntakeReport> report;
  sync::takeInInbox(live, [&](sync::IntakeReport r) { report = std::move(r); });
  if (!dispatch::current().runMainUntil([&] { return report.has_value(); }, kSaveTimeout)) {
    throw CommandFailed("taking in the household's messages did not finish");
  }
  if (report->saveFailed) throw CommandFailed(*report->problem + "; the messages stay in the inbox");
  return std::move(*report);
}

// Loads the plan files of `documents` into a store signed in as the shared
// suite says; the loaded store becomes this process's live store.
store::MealPlanPtr loadStore(const std::filesystem::path& documents) {
  auto& dispatcher = dispatch::current();

  // A save over a plan file that did not read cleanly keeps it first.
  store::storeHooks().keptDamagedFile = [](const std::string& file, const std::string& keptAs) {
    std::fprintf(stderr, "mealplan: %s did not read cleanly; the old file is kept as %s\n",
                 file.c_str(), keptAs.c_str());
  };
  auto holder = store::MealPlan::create();
  store::MealPlanPtr live;
  holder->loadAll([&](store::LoadOutcome outcome) { live = outcome.loaded; }, documents);
  dispatcher.runMainUntil([&] { return !holder->isDownloading; });
  if (!live) throw CommandFailed("the plan could not be loaded");
  live->internalTimestamp = holder->internalTimestamp;
  live->firstDateOfWeek = addressOfDate(dispatch::now()).firstDayOfWeek;
  sync::signInFromSharedSuite(*live);
  return live;
}

}  // namespace

store::MealPlanPtr openStore(const std::filesystem::path& documents, sync::IntakeReport* tookIn) {
  // Writes kept while the cloud was away go out before anything new.
  sendOutboxFirst();
  if (!documents.empty()) {
    // The own store's upload of what it took in goes out before it is replaced.
    finishCloudWork(*openStore({}, tookIn));
    return loadStore(documents);  // not the own store: its backup is not watched
  }
  auto& dispatcher = dispatch::current();
  store::MealPlanPtr live = loadStore(store::MealPlan::documentsDirectory());

  // The load's backup watch, on the live store (the holder has no user id).
  // A restore it starts ends with a save; the command goes on after that.
  if (const auto& watch = store::storeHooks().watchCloudBackup) watch(*live);
  const bool settled = dispatcher.runMainUntil(
      [&] { return !live->loadingBackup && !live->isDownloading && !live->queuedSave; }, kSaveTimeout);
  if (!settled) throw CommandFailed("the cloud backup did not settle");

  // What the other members sent comes in before the command's own edit.
  sync::IntakeReport intake = takeInHouseholdInbox(live);
  if (tookIn) *tookIn = std::move(intake);
  return live;
}

// One line for every write of this run that the cloud did not take: they
// wait in the outbox.
void reportKeptWrites() {
  const std::string reason = cloud::CloudDatabase::shared().keptBecause();
  if (reason.empty()) return;
  const auto kept = cloud::Outbox(outboxFile()).size().value_or(0);
  if (kept == 0) return;
  const std::string why = reason.starts_with("cloud unreachable") ? "cloud unreachable" : reason;
  std::fprintf(stderr, "%s\n", keptChangesLine(why, kept).c_str());
}

void finishCloudWork(store::MealPlan& live) {
  auto& dispatcher = dispatch::current();
  // A scheduled upload runs 1.5 s after the save; its snapshot is taken on
  // the main queue, so keep pumping until it has been handed to the cloud.
  const bool uploaded = dispatcher.runMainUntil([&] { return !live.backupScheduled; }, kSaveTimeout);
  // The change messages go out on a background queue.
  sync::waitForOutgoingMessages();
  // So does the watch's copy of the lists.
  store::waitForWatchUpdates();
  if (live.uid) cloud::CloudDatabase::shared().flush();
  reportKeptWrites();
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
    reportKeptWrites();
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
