#pragma once
// Shared set-up of the saving tests: a private root folder per test (plan
// files, defaults suites, the embedded cloud file), the app's resources, a
// ManualDispatcher for virtual time, the list of the plan files and a few
// small helpers.

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/files.h"
#include "platform/foundation/paths.h"
#include "store/meal_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace mensaro::store::testing {

// Every plan file a full save writes.
inline constexpr const char* kAllFiles[] = {
    kWeekPlannerFile, kSnacksFile, kSnackDetailsFile, kReserveFile, kSuggestionsFile,
    kImportedRecipesFile, kCategoriesFile, kCatMappingFile, kRecipesFile, kRecipeInstructionsFile,
    kRecipeRatingsFile, kIngredientsFile, kMealRulesFile, kOldShoppingListFile, kShoppingListFile,
    kFridgeItemsFile, kShoppingSuggestionsFile, kStoresFile, kShoppingSectionsFile,
    kFridgeSectionsFile, kShoppingSectionMappingFile, kFridgeSectionMappingFile,
    kShoppingImageMappingFile, kShoppingImageSyncMappingFile, kShoppingPricingFile, kDailyNotesFile};

inline std::string readText(const std::filesystem::path& file) {
  std::string text;
  if (!foundation::readFile(file, text)) return "<missing>";
  return text;
}

// The save-failure reports under "errors" in the process's cloud tree.
inline std::vector<std::string> errorReports() {
  cloud::CloudDatabase::shared().flush();
  std::promise<std::vector<std::string>> promise;
  cloud::CloudDatabase::root().child("errors").getValue(
      [&](std::optional<cloud::CloudError>, std::optional<cloud::CloudSnapshot> snapshot) {
        std::vector<std::string> reports;
        if (snapshot && snapshot->value().map()) {
          for (const auto& [key, value] : *snapshot->value().map()) {
            if (value.text()) reports.push_back(*value.text());
          }
        }
        promise.set_value(reports);
      });
  return promise.get_future().get();
}

// Points the process at `root`: its home (plan files, defaults suites, the
// embedded cloud file), the build's resources and no cloud URL of its own; the
// process-wide cloud database opens afresh there when next used.
inline void useProcessRoot(const std::filesystem::path& root) {
  ::setenv("MENSARO_HOME", root.c_str(), 1);
  ::setenv("MENSARO_RESOURCES", MENSARO_RESOURCE_DIR, 1);
  ::unsetenv("MENSARO_CLOUD_URL");
  cloud::CloudDatabase::resetForTesting();
}

// A test with its own root folder and virtual time.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mensaro-save-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    useProcessRoot(root_);
    dispatcher_ = &dispatch::ManualDispatcher::install();
  }
  void TearDown() override {
    foundation::setFileFaultInjector({});
    cloud::CloudDatabase::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path documents() const { return MealPlan::documentsDirectory(); }
  std::string fileText(const char* name) const { return readText(documents() / name); }

  // loadAll on a fresh store over the process's documents folder, run to its
  // end.
  MealPlanPtr load() {
    auto store = MealPlan::create();
    MealPlanPtr loaded;
    store->loadAll([&](LoadOutcome outcome) { loaded = outcome.loaded; });
    dispatcher_->runUntilIdle();
    return loaded;
  }

  std::filesystem::path root_;
  dispatch::ManualDispatcher* dispatcher_ = nullptr;
};

}  // namespace mensaro::store::testing
