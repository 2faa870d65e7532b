/*
 * Keeps one cloud copy of the plan per user id and brings it back when the cloud holds a newer
 * one. For an upload, a snapshot of the live store is checked and written on a background queue.
 * For a restore, the copy's time is observed and compared with the live plan's; a newer copy is
 * downloaded, written to the plan files, loaded into a separate store and merged into the live
 * one. Decisions and changes to the live store belong on the main queue. Its flags mark work in
 * progress, so each way out of a restore has to clear them.
 */
#include "sync/cloud_backup.h"

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "store/field_codec.h"
#include "store/serializers.h"
#include "store/store_hooks.h"

#include <mutex>
#include <utility>

namespace mensaro::sync {

using store::MealPlan;
using store::MealPlanPtr;

namespace {

// An empty user id counts as none, so no cloud path is built from it.
bool hasUid(const MealPlan& plan) { return plan.uid.has_value() && !plan.uid->empty(); }

// Uploads read the root on a background queue and restores on the main queue, hence the mutex.
// Without a root here, the cloud database's own is used.
struct BackupRootSlot {
  std::mutex mutex;
  std::optional<cloud::CloudRef> root;
};
BackupRootSlot& backupRootSlot() {
  static BackupRootSlot* slot = new BackupRootSlot();  // lives as long as the process
  return *slot;
}

std::function<void(const BackupReport&)>& listener() {
  static auto* slot = new std::function<void(const BackupReport&)>();  // main queue only
  return *slot;
}

// Call it on the main queue, because the listener slot has no lock. Without a listener the report
// is dropped.
void report(BackupEvent event, long long time = 0, std::string detail = {}) {
  if (const auto& tell = listener()) tell(BackupReport{event, time, std::move(detail)});
}

// Looks the root up on each call, so a changed root applies to the next read or write, while an
// observer already placed stays where it is.
cloud::CloudRef backupPlace(const std::string& uid) {
  return cloudBackupRoot().child(kBackupsNode).child(uid);
}

// Only meal texts count: a plan with nothing but snacks, notes or reserve dishes is treated as
// empty and is not uploaded.
bool hasMealText(const MealPlan& plan) {
  for (const auto& [week, meals] : plan.mealPlan) {
    for (const std::string& meal : meals) {
      if (!store::trimEdges(std::string_view(meal)).empty()) return true;
    }
  }
  return false;
}

// A restore ends without the copy: the store is free again for waiting saves.
void endRestore(MealPlan& live, std::string why) {
  // mergeRestored() has not run on the paths that lead here. The flags are cleared before
  // processNextSave(), so a waiting save finds the store free.
  live.assign(&MealPlan::isDownloading, false);
  live.assign(&MealPlan::loadingBackup, false);
  live.processNextSave();
  report(BackupEvent::restoreFailed, 0, std::move(why));
}

template <typename Map>
Map mergedWeeks(Map current, Map&& fresh) {
  // A week is replaced as a whole, not entry by entry: live weeks 4 and 11 merged with fresh weeks
  // 11 and 18 give 4 from the live store and 11 and 18 from the fresh one.
  for (auto& [week, entry] : fresh) current[week] = std::move(entry);
  return current;
}

// Merges the freshly loaded store into the live one: week-keyed maps week by
// week (weeks only the live store has stay), every other collection whole.
void mergeRestored(MealPlan& live, MealPlan& fresh) {
  live.assign(&MealPlan::mealPlan, mergedWeeks(live.mealPlan, std::move(fresh.mealPlan)));
  live.assign(&MealPlan::detailPlan, mergedWeeks(live.detailPlan, std::move(fresh.detailPlan)));
  live.assign(&MealPlan::snackPlan, mergedWeeks(live.snackPlan, std::move(fresh.snackPlan)));
  live.assign(&MealPlan::snackPlanDetail,
              mergedWeeks(live.snackPlanDetail, std::move(fresh.snackPlanDetail)));
  live.assign(&MealPlan::dailyNotes, mergedWeeks(live.dailyNotes, std::move(fresh.dailyNotes)));

  // From here on the live content is replaced, so a reserve dish only the live store had is gone.
  // Dishes and their details are taken from the same store to keep their indices matching.
  live.assign(&MealPlan::extras, std::move(fresh.extras));
  live.assign(&MealPlan::extraDetails, std::move(fresh.extraDetails));
  live.assign(&MealPlan::suggestions, std::move(fresh.suggestions));
  live.classifySuggestions();
  live.assign(&MealPlan::categories, std::move(fresh.categories));
  live.assign(&MealPlan::recipeMapping, std::move(fresh.recipeMapping));
  live.assign(&MealPlan::ingredientsList, std::move(fresh.ingredientsList));
  live.assign(&MealPlan::categoriesMapping, std::move(fresh.categoriesMapping));
  live.assign(&MealPlan::recipeInstructions, std::move(fresh.recipeInstructions));
  live.assign(&MealPlan::recipeRatings, std::move(fresh.recipeRatings));
  live.assign(&MealPlan::importedRecipes, std::move(fresh.importedRecipes));
  live.assign(&MealPlan::mealRules, std::move(fresh.mealRules));
  live.assign(&MealPlan::oldShoppingList, std::move(fresh.oldShoppingList));
  live.assign(&MealPlan::shoppingList, std::move(fresh.shoppingList));
  live.assign(&MealPlan::fridgeList, std::move(fresh.fridgeList));
  live.assign(&MealPlan::stores, std::move(fresh.stores));
  live.assign(&MealPlan::shoppingSections, std::move(fresh.shoppingSections));
  live.assign(&MealPlan::fridgeSections, std::move(fresh.fridgeSections));
  live.assign(&MealPlan::shoppingSuggestions, std::move(fresh.shoppingSuggestions));
  live.assign(&MealPlan::sectionMapping, std::move(fresh.sectionMapping));
  live.assign(&MealPlan::fridgeSectionMapping, std::move(fresh.fridgeSectionMapping));
  live.assign(&MealPlan::imageMapping, std::move(fresh.imageMapping));
  live.assign(&MealPlan::imageSyncMapping, std::move(fresh.imageSyncMapping));
  live.assign(&MealPlan::shoppingPricing, std::move(fresh.shoppingPricing));
  // An exception to the whole replacement: site recipes the live store already has stay, together
  // with the flag that describes them.
  if (live.siteRecipes.empty()) {
    live.assign(&MealPlan::siteRecipes, std::move(fresh.siteRecipes));
    live.assign(&MealPlan::siteRecipesDownloaded, fresh.siteRecipesDownloaded);
  }
}

// Sets the time in the store and in the standard defaults together, so that the two agree.
void setInternalTimestamp(MealPlan& live, long long seconds) {
  live.assign(&MealPlan::internalTimestamp, seconds);
  foundation::UserDefaults::standard().set(store::kDatabaseTimestampKey, seconds);
}

// Steps 4 to 7 of a restore, on the main queue once the fresh store is loaded.
void finishRestore(const MealPlanPtr& live, const MealPlanPtr& fresh, long long firstDay,
                   long long timestamp, long long keptTimestamp) {
  // Cleared before the save is requested below, since a store marked as downloading counts as
  // busy.
  live->assign(&MealPlan::isDownloading, false);
  live->assign(&MealPlan::loadingBackup, false);
  // Has to come before the merge, which matches weeks by key and could not tell two position
  // schemes apart afterwards. From first day 0 to 6 the shift is 1: Monday moves from position 0
  // to position 1 of a week that starts on Sunday.
  if (firstDay != live->firstDateOfWeek) {
    // Entries stay on their calendar dates under the store's first day.
    fresh->rekeyWeeks(firstDay, live->firstDateOfWeek, false);
  }
  mergeRestored(*live, *fresh);
  live->requestSave(0, false, true, false, [live, timestamp, keptTimestamp](int result) {
    // After a good save the plan carries the copy's time, so the next observation finds it up to
    // date. Otherwise the old time returns and the copy still counts as newer: with local 100 and
    // cloud 250, success leaves 250 and no second restore, failure leaves 100 and a later
    // observation can try again.
    setInternalTimestamp(*live, result == 1 ? timestamp : keptTimestamp);
    if (result == 1) {
      report(BackupEvent::restored, timestamp);
    } else {
      report(BackupEvent::restoreFailed, 0, "the restored plan could not be saved");
    }
  });
  // Raised for one second, whatever the save's result. The delayed block holds the store, so it
  // stays alive until the flag is down again.
  live->assign(&MealPlan::shoppingUpdated, true);
  dispatch::mainQueue().asyncAfter(std::chrono::seconds(1),
                                   [live] { live->assign(&MealPlan::shoppingUpdated, false); });
}

}  // namespace

// ---- The record ----

cloud::CloudValue backupRecord(const MealPlan& plan) {
  cloud::CloudValue::Map record;
  // The two arrays pair up by index, so reordering one alone would store a file's text under
  // another file's key. A file that gives no text is stored as an empty one.
  for (size_t i = 0; i < std::size(kBackupTextKeys); ++i) {
    record.emplace(kBackupTextKeys[i],
                   serializeFile(plan, store::kRestoreFileOrder[i], /*excludeImported=*/true).value_or(""));
  }
  // Stored because the week-keyed texts depend on it; a restore under another first day uses it to
  // move the entries.
  record.emplace(kBackupFirstDayKey, static_cast<std::int64_t>(plan.firstDateOfWeek));
  // Both times get the same value. The watch and readBackupRecord() use kBackupTimestampKey.
  record.emplace(kBackupShoppingTimestampKey, static_cast<std::int64_t>(plan.internalTimestamp));
  record.emplace(kBackupTimestampKey, static_cast<std::int64_t>(plan.internalTimestamp));
  return cloud::CloudValue(std::move(record));
}

BackupContents readBackupRecord(const cloud::CloudValue::Map& record, long long defaultFirstDay,
                                long long defaultTimestamp) {
  BackupContents contents;
  for (size_t i = 0; i < std::size(kBackupTextKeys); ++i) {
    auto it = record.find(kBackupTextKeys[i]);
    // A missing entry or one that is not a text leaves its slot as BackupContents starts it; the
    // other texts are still read.
    if (it != record.end() && it->second.text()) contents.texts[i] = *it->second.text();
  }
  contents.firstDayOfWeek = defaultFirstDay;
  if (auto it = record.find(kBackupFirstDayKey); it != record.end() && it->second.integer()) {
    const std::int64_t day = *it->second.integer();
    // A value such as 9 is ignored and the default stays. applyCloudBackup() passes the live
    // store's first day as default, so the entries are then taken to be in that layout already.
    if (day >= -1 && day <= 6) contents.firstDayOfWeek = day;
  }
  contents.timestamp = defaultTimestamp;
  if (auto it = record.find(kBackupTimestampKey); it != record.end() && it->second.integer()) {
    contents.timestamp = *it->second.integer();
  }
  return contents;
}

// ---- Where the backups live ----

cloud::CloudRef cloudBackupRoot() {
  {
    // The lock covers only the slot and is released before the cloud database is asked for its
    // root.
    BackupRootSlot& slot = backupRootSlot();
    std::lock_guard lock(slot.mutex);
    if (slot.root) return *slot.root;
  }
  return cloud::CloudDatabase::root();
}

void useCloudBackupRoot(std::optional<cloud::CloudRef> root) {
  BackupRootSlot& slot = backupRootSlot();
  std::lock_guard lock(slot.mutex);
  slot.root = std::move(root);
}

void setCloudBackupListener(std::function<void(const BackupReport&)> tell) {
  listener() = std::move(tell);
}

// ---- Uploading ----

void scheduleCloudBackup(MealPlan& live, bool force) {
  // While a backup is scheduled, further calls are dropped, forced ones too. Changes made during
  // the delay are still included, because the snapshot is taken when the delay ends.
  if (!hasUid(live) || live.backupScheduled) return;
  // A store that no shared pointer owns cannot be kept alive for the later steps, so nothing is
  // scheduled for it.
  MealPlanPtr self = live.weak_from_this().lock();
  if (!self) return;
  // An unforced upload waits while the cloud copy is at most kBackupOverdueSeconds behind, or when
  // its time was unusable (-1). A missing copy is observed as time 0, so a plan whose own time
  // exceeds that limit is uploaded at once.
  const bool wait = !force && (live.dbTimestamp == -1 ||
                               live.dbTimestamp >= live.internalTimestamp - kBackupOverdueSeconds);
  live.assign(&MealPlan::backupScheduled, true);
  // The snapshot is taken on the main queue, where the store is changed.
  auto upload = [self] {
    MealPlanPtr snapshot = self->makeSnapshot();
    dispatch::globalQueue(dispatch::QoS::background).async([self, snapshot] {
      // The file bodies a save would write: empty snacks compacted away.
      snapshot->compactSnacks();
      UploadResult result = uploadCloudBackup(*snapshot);
      dispatch::mainQueue().async([self, result = std::move(result)] {
        // Reset whether or not anything was written; otherwise no later backup could be scheduled.
        self->assign(&MealPlan::backupScheduled, false);
        if (result.written) {
          report(BackupEvent::uploaded, result.timestamp);
        } else {
          report(BackupEvent::uploadSkipped, 0, result.skipped);
        }
      });
    });
  };
  if (wait) {
    dispatch::mainQueue().asyncAfter(kBackupDelay, upload);
  } else {
    // Runs on the caller's thread, so this method has to be called on the main queue for the
    // snapshot to be taken there.
    upload();
  }
}

UploadResult uploadCloudBackup(const MealPlan& snapshot) {
  UploadResult result;
  // Protects a newer copy: with local time 100 and a last seen cloud time of 250 nothing is
  // written. Equal times pass, and so does a cloud time of -1 for a local time of 0 or more.
  if (snapshot.internalTimestamp < snapshot.dbTimestamp) {
    result.skipped = "the cloud backup is newer than the local plan";
  } else if (!hasMealText(snapshot)) {
    // An empty plan never overwrites the cloud copy.
    result.skipped = "the week plan is empty";
  } else if (!hasUid(snapshot)) {
    result.skipped = "no user id";
  } else {
    backupPlace(*snapshot.uid).setValue(backupRecord(snapshot));
    // No handler is passed to setValue(), so this says that the record was handed to the cloud
    // client, not that the server has confirmed it.
    result.written = true;
    result.timestamp = snapshot.internalTimestamp;
  }
  return result;
}

// ---- Watching and restoring ----

void watchCloudBackup(MealPlan& live) {
  if (!hasUid(live)) return;
  // The observer can outlive the store, so it holds a weak pointer and does not keep the store
  // alive.
  std::weak_ptr<MealPlan> weak = live.weak_from_this();
  if (weak.expired()) return;
  live.assign(&MealPlan::loadingBackup, true);
  // Watches the time alone, so the full record is read only when it turns out to be newer.
  const cloud::CloudRef place = backupPlace(*live.uid).child(kBackupTimestampKey);
  // Without this, a second call would leave two observers and decide twice on each change.
  place.removeAllObservers();
  place.observeValue([weak](std::optional<cloud::CloudError> error,
                            std::optional<cloud::CloudSnapshot> snapshot) {
    // The cloud's thread: decide on the main queue.
    if (error || !snapshot) {
      std::string why = error ? error->message : "no value";
      dispatch::mainQueue().async([weak, why = std::move(why)] {
        MealPlanPtr live = weak.lock();
        if (!live) return;
        live->assign(&MealPlan::loadingBackup, false);
        report(BackupEvent::watchFailed, 0, why);
      });
      return;
    }
    // Three cases: no stored time gives 0, a whole number gives itself, and anything else gives no
    // value, which is handled as unusable.
    std::optional<long long> cloudTime = 0;
    if (snapshot->exists()) {
      const std::int64_t* seconds = snapshot->value().integer();
      cloudTime = seconds ? std::optional<long long>(*seconds) : std::nullopt;
    }
    dispatch::mainQueue().async([weak, cloudTime] {
      if (MealPlanPtr live = weak.lock()) cloudBackupTimeObserved(live, cloudTime);
    });
  });
}

void cloudBackupTimeObserved(const MealPlanPtr& live, std::optional<long long> cloudTime) {
  if (!cloudTime) {
    // No usable time: the copy is neither restored nor known to be older.
    live->assign(&MealPlan::dbTimestamp, -1LL);
    live->assign(&MealPlan::loadingBackup, false);
    report(BackupEvent::unusableTime, 0, "the cloud backup's time is not a whole number");
    return;
  }
  // Stored before the comparison because later steps rely on it: the restore as its fallback time,
  // the upload as its check against overwriting a newer copy.
  live->assign(&MealPlan::dbTimestamp, *cloudTime);
  // Strictly older only. The observer also sees this device's own uploads, whose time equals the
  // local one or is behind it, and these must not start a restore.
  if (live->internalTimestamp < *cloudTime) {
    report(BackupEvent::restoring, *cloudTime);
    downloadCloudBackup(live);
  } else {
    live->assign(&MealPlan::loadingBackup, false);
    report(BackupEvent::upToDate, *cloudTime);
  }
}

void downloadCloudBackup(const MealPlanPtr& live) {
  if (!hasUid(*live)) {
    live->assign(&MealPlan::loadingBackup, false);
    report(BackupEvent::restoreFailed, 0, "no user id");
    return;
  }
  backupPlace(*live->uid).getValue([live](std::optional<cloud::CloudError> error,
                                          std::optional<cloud::CloudSnapshot> snapshot) {
    // Stays null on each failure, with the reason in `why`. It is shared so that the retries in
    // applyCloudBackup() pass a pointer instead of copying the record.
    std::shared_ptr<const cloud::CloudValue> record;
    std::string why;
    if (error) {
      why = "could not read the cloud backup: " + error->message;
    } else if (!snapshot || !snapshot->exists()) {
      why = "the cloud backup is gone";
    } else if (!snapshot->value().isMap()) {
      why = "the cloud backup is not a record";
    } else {
      record = std::make_shared<const cloud::CloudValue>(snapshot->takeValue());
    }
    dispatch::mainQueue().async([live, record, why = std::move(why)] {
      if (!record) {
        live->assign(&MealPlan::loadingBackup, false);
        report(BackupEvent::restoreFailed, 0, why);
        return;
      }
      applyCloudBackup(live, record, 0);
    });
  });
}

void applyCloudBackup(const MealPlanPtr& live, std::shared_ptr<const cloud::CloudValue> record,
                      int attempt) {
  if (live->isDownloading) {
    // Attempts count from 0. With a limit of 3, attempts 0, 1 and 2 each wait one interval and
    // attempt 3 gives up.
    if (attempt >= kRestoreMaxAttempts) {
      live->assign(&MealPlan::loadingBackup, false);
      report(BackupEvent::restoreFailed, 0, "the store stayed busy");
      return;
    }
    // Here the report's time field carries the number of the coming attempt, not a time.
    report(BackupEvent::restoreWaiting, attempt + 1);
    dispatch::mainQueue().asyncAfter(kRestoreRetryInterval, [live, record, attempt] {
      applyCloudBackup(live, record, attempt + 1);
    });
    return;
  }
  const cloud::CloudValue::Map* map = record ? record->map() : nullptr;
  if (!map) {
    live->assign(&MealPlan::loadingBackup, false);
    report(BackupEvent::restoreFailed, 0, "the cloud backup is not a record");
    return;
  }
  // The store is busy from here until finishRestore() or endRestore() clears the flag, so a second
  // restore arriving meanwhile waits above.
  live->assign(&MealPlan::isDownloading, true);
  BackupContents contents = readBackupRecord(*map, live->firstDateOfWeek, live->dbTimestamp);
  // Read before anything is written, so finishRestore() can put it back if the final save fails.
  const long long kept = live->internalTimestamp;
  const long long firstDay = contents.firstDayOfWeek;
  const long long timestamp = contents.timestamp;
  // The texts take the way of ordinary plan files: written first, then read back by loadAll(). A
  // failed write ends the restore before anything is loaded or merged.
  live->writeFilesFromTexts(contents.texts, [live, firstDay, timestamp, kept](bool ok) {
    if (!ok) {
      endRestore(*live, "a plan file could not be written");
      return;
    }
    // A store of its own for the load, so the live store stays busy until
    // the merge and its save take over.
    MealPlanPtr loader = MealPlan::create();
    loader->loadAll([live, firstDay, timestamp, kept](store::LoadOutcome outcome) {
      if (!outcome.ok()) {
        endRestore(*live, "the restored files could not be loaded: " + outcome.error);
        return;
      }
      finishRestore(live, outcome.loaded, firstDay, timestamp, kept);
    });
  });
}

// Fills the two hook slots with plain forwards that capture nothing, so calling it again sets the
// same behaviour.
void installCloudBackupHooks() {
  store::StoreHooks& hooks = store::storeHooks();
  hooks.scheduleCloudBackup = [](MealPlan& live, bool force) { scheduleCloudBackup(live, force); };
  hooks.watchCloudBackup = [](MealPlan& live) { watchCloudBackup(live); };
}

}  // namespace mensaro::sync
