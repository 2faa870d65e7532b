// The save pipeline: file savers, saveAllFiles on a bounded operation queue,
// the two save requests with their single deferred slot, the writing of a
// downloaded backup's texts and the save-failure report.
//
// The live store is touched on the main queue only; the writing works on a
// snapshot in the background.

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/widgetkit/widget_center.h"
#include "store/damaged_files.h"
#include "store/meal_plan.h"
#include "store/save_failure.h"
#include "store/serializers.h"
#include "store/store_hooks.h"
#include "store/watch_update.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

namespace mensaro::store {
namespace {

constexpr int kMaxConcurrentWrites = 8;
constexpr int kMaxDeferrals = 30;

// The files of a full save before the shopping group, in the order queued.
constexpr const char* kPlanGroup[] = {
    kWeekPlannerFile,   kSnacksFile,          kSnackDetailsFile,      kReserveFile,
    kSuggestionsFile,   kCategoriesFile,      kCatMappingFile,        kRecipesFile,
    kRecipeInstructionsFile, kRecipeRatingsFile, kIngredientsFile,    kMealRulesFile,
    kImportedRecipesFile,
};
// The shopping group; "shoppingList.csv" carries "fridgeItems.csv" with it.
constexpr const char* kShoppingGroup[] = {
    kOldShoppingListFile,        kShoppingListFile,          kStoresFile,
    kShoppingSectionsFile,       kFridgeSectionsFile,        kShoppingSuggestionsFile,
    kShoppingSectionMappingFile, kShoppingImageMappingFile,  kShoppingImageSyncMappingFile,
    kShoppingPricingFile,        kFridgeSectionMappingFile,  kDailyNotesFile,
};

// A save is newer than the plan it changed: a store that holds a cloud copy
// stamped in this very second (or ahead of this device's clock) gets the next
// second, else its edit would tie with the copy it was made on and no other
// device would ever take it.
void setDatabaseTimestamp(MealPlan& live) {
  // A stamp read from a damaged file or cloud record may be the largest value.
  const long long held = live.internalTimestamp;
  const long long next = held < std::numeric_limits<long long>::max() ? held + 1 : held;
  const long long stamp = std::max(dispatch::nowSeconds(), next);
  live.internalTimestamp = stamp;
  foundation::UserDefaults::standard().set(kDatabaseTimestampKey, stamp);
}

}  // namespace

std::string debugQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%X}", byte);
          out += escaped;
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
  return out;
}

std::string saveFailureReport(std::string_view version, std::string_view fileName,
                              std::string_view error) {
  std::string report = "iOS version";
  report.append(version);
  report.append(" unable to save ");
  report.append(fileName);
  report.append(" - ");
  report.append(debugQuoted(error));
  return report;
}

void MealPlan::reportSaveFailure(const std::string& fileName, const std::string& error) const {
  const auto version = foundation::Bundle::main().shortVersionString();
  if (!version) return;
  // Fire-and-forget; the process-wide client configures itself on first use.
  cloud::CloudDatabase::root().child("errors").childWithPushId().setValue(
      saveFailureReport(*version, fileName, error));
}

bool MealPlan::saveAllFiles(bool shoppingOnly, bool sendMessages) {
  std::atomic<bool> failed{false};
  const auto folder = documentsDirectory();
  {
    dispatch::OperationQueue queue(kMaxConcurrentWrites);
    // One file: serialize, write atomically, report a failure under `reportAs`.
    auto write = [this, &failed, &folder](const char* fileName, const char* reportAs) {
      const auto text = serializeFile(*this, fileName);
      auto status = keepDamagedFile(folder / fileName);
      if (status) status = foundation::writeFileAtomically(folder / fileName, text.value_or(""));
      if (!status) {
        if (storeHooks().saveFailed) storeHooks().saveFailed(reportAs, status.message);
        reportSaveFailure(reportAs, status.message);
        failed = true;
        return false;
      }
      return true;
    };
    auto addSaver = [&](const char* fileName) {
      if (std::string_view(fileName) == kShoppingListFile) {
        // Both files of the shopping list, the fridge only after the list.
        queue.addOperation([write] {
          if (write(kShoppingListFile, kShoppingListFile)) write(kFridgeItemsFile, kShoppingListFile);
        });
      } else {
        queue.addOperation([write, fileName] { write(fileName, fileName); });
      }
    };
    if (!shoppingOnly) {
      // Both snack files then describe the same keys.
      compactSnacks();
      for (const char* fileName : kPlanGroup) addSaver(fileName);
    }
    for (const char* fileName : kShoppingGroup) addSaver(fileName);
    queue.waitUntilAllOperationsAreFinished();
  }
  if (sendMessages && !noMessages && storeHooks().sendMessages) {
    // The hook holds this store's sendLock() while it sends, so sends from one
    // store never interleave.
    if (auto self = weak_from_this().lock()) {
      dispatch::globalQueue(dispatch::QoS::background).async([self, shoppingOnly] {
        if (storeHooks().sendMessages) storeHooks().sendMessages(*self, shoppingOnly);
      });
    } else {
      // A store not held by a shared pointer cannot outlive this call: send now.
      storeHooks().sendMessages(*this, shoppingOnly);
    }
  }
  return failed;
}

void MealPlan::requestSave(int retry, bool shoppingOnly, bool ignoreBackup, bool hidden,
                           std::function<void(int)> completion) {
  if (isDownloading && retry < kMaxDeferrals) {
    // The newest request replaces a waiting one, whose completion never runs.
    queuedSave = true;
    pendingSaveRequest = PendingSaveRequest{std::move(completion), shoppingOnly, ignoreBackup, hidden};
    return;
  }
  assign(&MealPlan::isDownloading, !hidden);
  setDatabaseTimestamp(*this);
  if (storeHooks().countOutgoingMessages) storeHooks().countOutgoingMessages(*this, shoppingOnly);
  MealPlanPtr snapshot = makeSnapshot();

  auto self = shared_from_this();
  dispatch::globalQueue(dispatch::QoS::background).async(
      [self, snapshot, shoppingOnly, ignoreBackup, completion = std::move(completion)]() mutable {
        const bool failed = snapshot->saveAllFiles(shoppingOnly, true);
        if (shoppingOnly) {
          snapshot->writeShoppingListBackup();
        } else {
          snapshot->writeMealPlanBackup();
          snapshot->writeSnackBackups();
        }
        dispatch::mainQueue().async([self, snapshot, failed, shoppingOnly, ignoreBackup,
                                     completion = std::move(completion)] {
          MealPlan& live = *self;
          if (failed) {
            live.assign(&MealPlan::isDownloading, false);
            // The flag belonged to this save; the next one sends again.
            live.assign(&MealPlan::noMessages, false);
            if (completion) completion(0);
            live.processNextSave();
            return;
          }
          if (!ignoreBackup && storeHooks().scheduleCloudBackup) {
            storeHooks().scheduleCloudBackup(live, false);
          }
          if (!shoppingOnly) {
            MealPlanStack stack = live.mealPlanStack;
            stack.items.insert(stack.items.begin(), live.makeSnapshot());
            live.assign(&MealPlan::mealPlanStack, std::move(stack));
          }
          live.assign(&MealPlan::recipeChange, false);
          live.assign(&MealPlan::isDownloading, false);
          if (storeHooks().settleMessageCounter) storeHooks().settleMessageCounter(live, shoppingOnly);
          if (completion) completion(1);
          live.assign(&MealPlan::noMessages, false);
          widgetkit::WidgetCenter::shared().reloadAllTimelines();
          dispatch::mainQueue().async([self] { self->assign(&MealPlan::widgetReload, true); });
          live.processNextSave();
          scheduleWatchUpdate(snapshot);
        });
      });
}

void MealPlan::requestSaveWithoutMessages(int retry) {
  if (isDownloading && retry < kMaxDeferrals) {
    queuedSave = true;
    pendingSaveWithoutMessages = true;
    return;
  }
  assign(&MealPlan::isDownloading, true);
  setDatabaseTimestamp(*this);
  MealPlanPtr snapshot = makeSnapshot();

  auto self = shared_from_this();
  dispatch::globalQueue(dispatch::QoS::background).async([self, snapshot] {
    const bool failed = snapshot->saveAllFiles(false, false);
    snapshot->writeMealPlanBackup();
    snapshot->writeSnackBackups();
    dispatch::mainQueue().async([self, snapshot, failed] {
      MealPlan& live = *self;
      if (failed) {
        live.assign(&MealPlan::isDownloading, false);
        live.processNextSave();
        return;
      }
      if (storeHooks().scheduleCloudBackup) storeHooks().scheduleCloudBackup(live, false);
      MealPlanStack stack = live.mealPlanStack;
      stack.items.insert(stack.items.begin(), live.makeSnapshot());
      live.assign(&MealPlan::mealPlanStack, std::move(stack));
      live.assign(&MealPlan::isDownloading, false);
      live.processNextSave();
      scheduleWatchUpdate(snapshot);
    });
  });
}

void MealPlan::processNextSave() {
  if (pendingSaveWithoutMessages) {
    pendingSaveWithoutMessages = false;
    queuedSave = pendingSaveRequest.has_value();
    requestSaveWithoutMessages(0);
  } else if (pendingSaveRequest) {
    PendingSaveRequest request = std::move(*pendingSaveRequest);
    pendingSaveRequest.reset();
    queuedSave = false;
    requestSave(0, request.shoppingOnly, request.ignoreBackup, request.hidden,
                std::move(request.completion));
  } else {
    queuedSave = false;
  }
}

void MealPlan::writeFilesFromTexts(const std::array<std::string, 23>& texts,
                                   std::function<void(bool ok)> done) {
  auto self = shared_from_this();
  dispatch::globalQueue(dispatch::QoS::background).async([self, texts, done = std::move(done)] {
    const auto folder = documentsDirectory();
    bool ok = true;
    for (size_t i = 0; i < texts.size() && ok; ++i) {
      if (texts[i].empty()) continue;  // leaves the existing file untouched
      const std::string_view fileName = kRestoreFileOrder[i];
      ok = keepDamagedFile(folder / fileName) &&
           foundation::writeFileAtomically(folder / fileName, texts[i]);
      if (ok && fileName == kShoppingListFile) {
        sendListsToWatch(texts[i], texts[kRestoreFridgeIndex]);
      }
    }
    dispatch::mainQueue().async([done, ok] {
      if (done) done(ok);
    });
  });
}

}  // namespace mensaro::store
