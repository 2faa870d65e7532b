#pragma once
// Shared set-up of the sync tests: a private root folder per test (plan files,
// defaults suites, the embedded cloud file), a ManualDispatcher for queues and
// time, and helpers to wait for the cloud database's own thread.

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/meal_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

namespace mensaro::sync::testing {

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mensaro-sync-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("MENSARO_HOME", root_.c_str(), 1);
    ::setenv("MENSARO_RESOURCES", MENSARO_RESOURCE_DIR, 1);
    ::unsetenv("MENSARO_CLOUD_URL");
    cloud::CloudDatabase::resetForTesting();
    dispatcher_ = &dispatch::ManualDispatcher::install();
  }
  void TearDown() override {
    cloud::CloudDatabase::resetForTesting();
    dispatcher_->runUntilIdle();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static cloud::CloudRef cloudRoot() { return cloud::CloudDatabase::root(); }
  static foundation::UserDefaults sharedSuite() {
    return foundation::UserDefaults::suite(foundation::kAppGroup);
  }

  // The cloud database answers in the order it was asked: once a write issued
  // now is applied, every earlier read handler has run.
  static void waitForCloud() {
    std::promise<void> applied;
    cloudRoot().child("test-fence").setValue(cloud::CloudValue("x"),
                                             [&](std::optional<cloud::CloudError>) { applied.set_value(); });
    applied.get_future().wait();
  }

  static cloud::CloudValue readCloud(const cloud::CloudRef& ref) {
    std::promise<cloud::CloudValue> read;
    ref.getValue([&](std::optional<cloud::CloudError> error, std::optional<cloud::CloudSnapshot> snapshot) {
      read.set_value(!error && snapshot ? snapshot->value() : cloud::CloudValue());
    });
    return read.get_future().get();
  }

  std::filesystem::path root_;
  dispatch::ManualDispatcher* dispatcher_ = nullptr;
};

}  // namespace mensaro::sync::testing
