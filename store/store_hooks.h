#pragma once
// Attach points of the load and the save pipeline that belong to the sync
// layer (change messages, cloud backups) and to the watch link. The store calls
// a hook when it is set and skips the step when it is not, so the store works
// without sync (the extensions' own requests never save).
// sync::installStoreHooks() fills the sync hooks once at process start, before
// any store is used; the watch link's initial loads are set from the start.

#include <functional>
#include <string>

namespace mensaro::store {

class MealPlan;

struct StoreHooks {
  // Save pipeline, in the order it calls them.
  std::function<void(MealPlan& live, bool shoppingOnly)> countOutgoingMessages;
  std::function<void(MealPlan& snapshot, bool shoppingOnly)> sendMessages;  // background
  std::function<void(MealPlan& live, bool force)> scheduleCloudBackup;      // main queue
  std::function<void(MealPlan& live, bool shoppingOnly)> settleMessageCounter;
  // Load, fifth main-queue step.
  std::function<void(MealPlan& live)> watchCloudBackup;
  // Load: the text of "shoppingList.csv" (and of "fridgeItems.csv") exactly
  // as read, every line followed by a line feed, handed over on the main
  // queue once the file has been read to its end (the watch link's initial
  // shopping and fridge loads). Not called for a file that could not be read.
  std::function<void(std::string text)> initialShoppingLoad;
  std::function<void(std::string text)> initialFridgeLoad;
  // Save: a plan file could not be written (the name it is reported under and
  // the error); called on the writing thread, besides the cloud report. The
  // companion uses it to name the file when a save fails.
  std::function<void(const std::string& fileName, const std::string& error)> saveFailed;
  // Save: a plan file that did not read cleanly at its load was kept beside
  // its replacement under `keptAs` (damaged_files.h); called on the writing
  // thread. The companion says so in one line.
  std::function<void(const std::string& fileName, const std::string& keptAs)> keptDamagedFile;
};

StoreHooks& storeHooks();
// Points the load's initial shopping and fridge texts at the process's watch
// connector (how storeHooks() starts out).
void attachWatchLink(StoreHooks& hooks);

}  // namespace mensaro::store
