#pragma once
// MealPlan: the household's plan store — week plans, snacks, notes, recipes,
// shopping and fridge lists — held as plain text collections and persisted as
// 26 plan files in the running process's documents folder.
//
// Ownership and threads. Stores are shared through std::shared_ptr because a
// load hands a freshly filled store from its background task to the main
// queue, and a save works on a snapshot in the background. The collections of
// a store that others observe (a "live" store) are read and assigned on the
// main queue only; change them with assign() (or notifyWillChange() before an
// in-place change) so observers hear of it first. Fresh stores filled by a
// load, snapshots and temporary stores of the appliers have no observers and
// are changed directly.
//
// The operations are implemented in the files named beside them; steps that
// belong to sync (change messages, cloud backups) are attached through
// StoreHooks (store_hooks.h).

#include "store/store_types.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mensaro::store {

class MealPlan;
using MealPlanPtr = std::shared_ptr<MealPlan>;

struct MealPlanStack {
  std::vector<MealPlanPtr> items;
};

struct PendingSaveRequest {
  std::function<void(int)> completion;  // 1 = every file written, 0 = a write failed
  bool shoppingOnly = false;
  bool ignoreBackup = false;
  bool hidden = false;
};

// Outcome of loadAll: the loaded store, or (never produced) a failure.
struct LoadOutcome {
  MealPlanPtr loaded;       // set on success
  std::string error;        // set on failure
  bool ok() const { return loaded != nullptr; }
};

class MealPlan : public std::enable_shared_from_this<MealPlan> {
 public:
  MealPlan() = default;
  MealPlan(const MealPlan&) = delete;
  MealPlan& operator=(const MealPlan&) = delete;

  static MealPlanPtr create() { return std::make_shared<MealPlan>(); }

  // ---- Collections of the plan (one or two per plan file) ----
  WeekTexts mealPlan;                 // week key -> 21 meal texts (day * 3 + meal)
  WeekTexts detailPlan;               // same keys and indices: detail texts
  TextList extras;                    // reserve dishes
  TextList extraDetails;              // parallel to extras
  SnackPlan snackPlan;                // week key -> snack key "day.slot.order" -> text
  SnackPlan snackPlanDetail;          // same keys: detail texts
  WeekTexts dailyNotes;               // week key -> 7 notes
  TextList suggestions;
  TextList breakfastSuggestions;      // in memory only
  TextList lunchDinnerSuggestions;    // in memory only
  TextList snackSuggestions;          // in memory only
  TextList categories;
  std::map<std::string, TextList> recipeMapping;
  std::map<std::string, TextList> ingredientsList;
  TextMap categoriesMapping;
  TextMap recipeInstructions;
  std::map<std::string, long long> recipeRatings;
  TextList importedRecipes;
  Rows mealRules;                     // each rule exactly 8 texts
  Rows oldShoppingList;
  Rows shoppingList;                  // 0 name, 2 quantity, 5 price (when priced)
  Rows fridgeList;
  TextList stores;
  TextList shoppingSections;
  TextList fridgeSections;
  TextList shoppingSuggestions;
  TextMap sectionMapping;
  TextMap fridgeSectionMapping;
  TextMap imageMapping;
  TextMap imageSyncMapping;
  std::vector<ShoppingPricing> shoppingPricing;

  // ---- State of loading, saving and sync ----
  bool isDownloading = false;
  bool loadingBackup = false;
  std::optional<std::string> uid;
  std::optional<std::string> email;
  TextList connections;
  TextMap connectionMailMapping;
  long long firstDateOfWeek = -1;
  bool firstDateOfWeekUpdated = false;
  long long messageCounter = 0;
  long long messageSnapshotCounter = 0;
  bool messageSnapshotCounting = false;
  bool noMessages = false;
  bool syncWidgetScheduled = false;
  bool shoppingUpdated = false;
  bool recipeChange = false;
  bool firstMeal = false;
  bool shoppingPopupPossible = false;
  long long internalTimestamp = 0;
  long long dbTimestamp = -1;
  bool backupScheduled = false;
  MealPlanStack mealPlanStack;
  bool queuedSave = false;
  std::optional<PendingSaveRequest> pendingSaveRequest;
  bool pendingSaveWithoutMessages = false;
  TextList processedMessageIds;
  FifoQueue<TextList> messagesToPurge;
  bool isProcessingMessages = false;
  static constexpr const char* lineSeparator = "\n";

  // ---- Fields only the main application's screens use ----
  bool isShowingDetail = false, isShowingRecipe = false, isShowingBrowser = false,
       isShowingCooking = false, isSelectingMeal = false, forceShowToolbar = false,
       widgetReload = false, siteRecipesDownloaded = false, isGeminiLoading = false,
       isGeminiDailyLoading = false, isInstacartLoading = false,
       isGeminiCooktimeLoading = false, isRecipeLoading = false, keepKeyboard = false;
  long long regeneratedMealIndex = -1;
  double geminiProgress = 0.0;
  std::map<std::string, std::map<std::string, std::string>> siteRecipes;
  std::set<std::string> argonRecipeNames;
  std::optional<std::string> argonCookingPreferences;
  std::optional<std::string> personalRecipesConfigurationId;

  // ---- Observation (meal_plan.cpp) ----
  // Observers are told before a change; they run on the thread that changes.
  using Observer = std::function<void(const MealPlan&)>;
  int addWillChangeObserver(Observer observer);
  void removeWillChangeObserver(int token);
  void notifyWillChange();
  template <typename T>
  void assign(T MealPlan::*field, T value) {
    notifyWillChange();
    this->*field = std::move(value);
  }

  // ---- Snapshot and container (meal_plan.cpp) ----
  MealPlanPtr makeSnapshot() const;
  static std::filesystem::path documentsDirectory();

  // Serialises sends of change messages from this store (a snapshot).
  std::mutex& sendLock() const { return sendLock_; }

  // ---- Loading (load.cpp, readers_*.cpp; rules in readers.h) ----
  // Any thread. Reads the plan files into a fresh store in a background task
  // and hands it over on the main queue. A store not held by a shared_ptr
  // must outlive the load.
  void loadAll(std::function<void(LoadOutcome)> completion);
  // The same with the plan files of `documents` instead of documentsDirectory().
  void loadAll(std::function<void(LoadOutcome)> completion, std::filesystem::path documents);

  // ---- Shared-defaults backups (backups_write.cpp, backups_restore.cpp) ----
  void writeMealPlanBackup() const;
  void writeShoppingListBackup() const;
  void writeSnackBackups() const;
  void restoreMealPlanBackup();
  void restoreSnackBackups();
  void restoreShoppingListBackup();

  // ---- Default sections and pricing (sections.cpp, pricing.cpp) ----
  void defaultShoppingSections();
  void defaultFridgeSections();
  Row priceItem(Row row) const;

  // ---- Recipe detail tags (tags.cpp) ----
  static TextList extraDishes(std::string_view fromDetail);
  void classifySuggestions();

  // ---- Saving (save.cpp, compact_snacks.cpp; texts in serializers.h) ----
  bool saveAllFiles(bool shoppingOnly, bool sendMessages);
  void requestSave(int retry, bool shoppingOnly, bool ignoreBackup, bool hidden,
                   std::function<void(int)> completion);
  void requestSaveWithoutMessages(int retry);
  void processNextSave();
  void compactSnacks();
  // The 23 texts of a downloaded backup, in kRestoreFileOrder; empty texts
  // leave their files untouched. `done` runs on the main queue with true when
  // every write succeeded, false at the first failure.
  void writeFilesFromTexts(const std::array<std::string, 23>& texts,
                           std::function<void(bool ok)> done);
  void reportSaveFailure(const std::string& fileName, const std::string& error) const;

  // ---- Week keys (week_keys.cpp; the movers in week_keys.h) ----
  void rekeyWeeks(long long from, long long to, bool save);

  // ---- Watch (watch_update.cpp) ----
  void updateWatch() const;
  // Hands a shopping-list text and a fridge-list text to the watch link (the
  // texts of a downloaded backup, right after the shopping list is written).
  static void sendListsToWatch(const std::string& shopping, const std::string& fridge);

 private:
  mutable std::mutex sendLock_;
  std::mutex observersMutex_;
  std::map<int, Observer> observers_;
  int nextObserverToken_ = 1;
};

}  // namespace mensaro::store
