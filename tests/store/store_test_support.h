#pragma once
// Shared set-up of the store tests: every test gets its own root folder
// ($MENSARO_HOME), the build's resource folder and a ManualDispatcher, so
// loads run when the test drains the queues.

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/line_source.h"
#include "store/meal_plan.h"
#include "store/readers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mensaro::store::testing {

inline std::filesystem::path fixturePath(const std::string& name) {
  return std::filesystem::path(MENSARO_TEST_SOURCE_DIR) / "fixtures" / name;
}

inline void writeFile(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Runs one reader over an in-memory file text.
template <typename Reader>
Status readText(MealPlan& plan, Reader reader, std::string_view text) {
  TextLines lines(text);
  return reader(plan, lines);
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mensaro-store-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("MENSARO_HOME", home_.c_str(), 1);
    setenv("MENSARO_RESOURCES", MENSARO_RESOURCE_DIR, 1);
    setenv("LANGUAGE", "en", 1);
    dispatcher_ = &dispatch::ManualDispatcher::install();
  }
  void TearDown() override {
    dispatcher_->runUntilIdle();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  std::filesystem::path documents() const { return home_ / "documents"; }
  void writePlanFile(const std::string& name, std::string_view text) {
    writeFile(documents() / name, text);
  }
  foundation::UserDefaults sharedSuite() const {
    return foundation::UserDefaults::suite(foundation::kAppGroup);
  }

  // loadAll on a fresh store over documents(), driven to its end.
  MealPlanPtr load() {
    auto plan = MealPlan::create();
    MealPlanPtr loaded;
    plan->loadAll([&](LoadOutcome outcome) { loaded = outcome.loaded; }, documents());
    dispatcher_->drain();
    EXPECT_FALSE(plan->isDownloading);
    return loaded;
  }

  std::filesystem::path home_;
  dispatch::ManualDispatcher* dispatcher_ = nullptr;
};

}  // namespace mensaro::store::testing
