#pragma once
// Whole-store cloud backups: each user keeps one copy of the store at
// root / "backups" / uid, written whole after successful saves and restored
// by a device whose local data turns out to be older. Two whole-second times
// decide the direction: the store's internalTimestamp (its last local change,
// mirrored in the standard defaults' "databaseTimestamp") and dbTimestamp (the
// cloud copy's time as last observed: -1 never observed, 0 no copy).
//
// Attached to the store through storeHooks() (installStoreHooks() in
// sending.h): the save pipeline calls scheduleCloudBackup() after a successful
// save, a load calls watchCloudBackup() as its fifth main-queue step.
//
// Threads. Every function taking a live store runs on the main queue and
// needs a store held by a shared_ptr (others are left alone): the delayed
// upload, the observation and the restore keep it alive, the observation only
// weakly. Uploads run on a background queue on a snapshot taken on the main
// queue; cloud handlers only hop to the main queue. Cloud writes are
// fire-and-forget.

#include "platform/cloud/cloud_ref.h"
#include "platform/cloud/cloud_value.h"
#include "store/meal_plan.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mensaro::sync {

inline constexpr const char* kBackupsNode = "backups";
inline constexpr const char* kBackupTimestampKey = "timestamp";
inline constexpr const char* kBackupShoppingTimestampKey = "shoppingTimestamp";
inline constexpr const char* kBackupFirstDayKey = "firstDayOfWeek";
// The record key of each text, in store::kRestoreFileOrder.
inline constexpr const char* kBackupTextKeys[23] = {
    "weekPlan",           "snackPlan",          "snackPlanDetail",     "extraMeals",
    "suggestions",        "categories",         "categoryMapping",     "recipeMapping",
    "recipeInstructions", "recipeRatings",      "ingredientList",      "rules",
    "dailyNotes",         "oldShoppingItems",   "fridgeItems",         "shoppingItems",
    "stores",             "shoppingSections",   "fridgeSections",      "shoppingItemSuggestions",
    "shoppingSectionMapping", "fridgeSectionMapping", "shoppingPricing",
};

// An upload waits this long after a save, unless the cloud copy is more than
// kBackupOverdue older than the local data.
inline constexpr auto kBackupDelay = std::chrono::milliseconds(1500);
inline constexpr long long kBackupOverdueSeconds = 86400;
// A restore that finds the store busy tries again this often, at most this
// many times.
inline constexpr auto kRestoreRetryInterval = std::chrono::seconds(1);
inline constexpr int kRestoreMaxAttempts = 30;

// ---- The record ----

// The backup record of `plan` (a snapshot): the 23 file texts (the recipe
// files without imported recipes), the first day of the week and the store's
// internalTimestamp as "timestamp" and "shoppingTimestamp".
cloud::CloudValue backupRecord(const store::MealPlan& plan);

// What a restore takes from a record. A missing key, or a value of another
// kind, reads as the empty text (its file is left alone); a first day outside
// -1...6 or not a whole number reads as `defaultFirstDay`, a "timestamp" that
// is not a whole number as `defaultTimestamp`.
struct BackupContents {
  std::array<std::string, 23> texts;  // in store::kRestoreFileOrder
  long long firstDayOfWeek = -1;
  long long timestamp = 0;
};
BackupContents readBackupRecord(const cloud::CloudValue::Map& record, long long defaultFirstDay,
                                long long defaultTimestamp);

// ---- Where the backups live ----

// The tree the backups use: the process-wide database unless set (tests, and
// tools with a database of their own). Any thread.
cloud::CloudRef cloudBackupRoot();
void useCloudBackupRoot(std::optional<cloud::CloudRef> root);

// ---- What happened (for tools and tests) ----

enum class BackupEvent {
  upToDate,       // the observed cloud copy is not newer than the local data
  unusableTime,   // the observed "timestamp" is not a whole number: nothing restored
  watchFailed,    // the observation reported an error (detail)
  restoring,      // the cloud copy is newer (time): the restore has started
  restoreWaiting, // the store is busy: the restore tries again (time: the attempt)
  restored,       // the copy of `time` is in the store and saved
  restoreFailed,  // the restore ended without the copy (detail)
  uploaded,       // the record of `time` was handed to the cloud
  uploadSkipped,  // a scheduled upload wrote nothing (detail)
};
struct BackupReport {
  BackupEvent event;
  long long time = 0;
  std::string detail;
};
// Told on the main queue of every event; one listener per process (none by
// default). Set it on the main thread before the store is loaded.
void setCloudBackupListener(std::function<void(const BackupReport&)> listener);

// ---- Uploading ----

// After a successful save (force false), or to send the local data now (force
// true). Nothing without a user id or while an upload is pending; otherwise
// sets backupScheduled and uploads a snapshot taken when the upload runs:
// kBackupDelay from now, or at once when forced or when the cloud copy is more
// than a day older than the local data. backupScheduled is cleared on the
// main queue once the record has been handed to the cloud.
void scheduleCloudBackup(store::MealPlan& live, bool force);

// Writes the backup record of `snapshot` at root / "backups" / uid unless the
// cloud copy is newer, the week plan holds no meal text, or there is no user
// id. Any thread; `snapshot` must not change meanwhile.
struct UploadResult {
  bool written = false;
  long long timestamp = 0;  // the record's time, when written
  std::string skipped;      // why not, when not
};
UploadResult uploadCloudBackup(const store::MealPlan& snapshot);

// ---- Watching and restoring ----

// Sets loadingBackup and observes the cloud copy's "timestamp" (replacing the
// process's earlier observations of it) for the life of the process. Every
// value sets dbTimestamp; a copy newer than internalTimestamp is restored,
// otherwise loadingBackup is cleared.
void watchCloudBackup(store::MealPlan& live);

// The decision on one observed value: `cloudTime` is the copy's time (0 when
// none is stored), none when the stored value is not a whole number.
void cloudBackupTimeObserved(const store::MealPlanPtr& live, std::optional<long long> cloudTime);

// Reads the whole record once and applies it; clears loadingBackup when there
// is nothing to apply.
void downloadCloudBackup(const store::MealPlanPtr& live);

// Restores `record` into `live`: waits (kRestoreRetryInterval at a time, up to
// kRestoreMaxAttempts retries) while the store loads or saves, writes the
// record's texts to the plan files, loads them into a fresh store, merges it
// into `live` (week-keyed maps by week, everything else whole) and saves
// without a new upload; internalTimestamp and "databaseTimestamp" become the
// record's time once that save has succeeded. A record that is not a map
// changes nothing.
void applyCloudBackup(const store::MealPlanPtr& live,
                      std::shared_ptr<const cloud::CloudValue> record, int attempt);

// Fills the backup attach points of storeHooks() (installStoreHooks() calls it).
void installCloudBackupHooks();

}  // namespace mensaro::sync
