#pragma once
// Shared set-up of the sync tests: a private root folder per test (plan files,
// defaults suites, the embedded cloud file), a ManualDispatcher for queues and
// time, and helpers to wait for the cloud database's own thread.

#include "platform/cloud/cloud_database.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/meal_plan.h"
#include "tests/store/save_test_support.h"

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
    store::testing::useProcessRoot(root_);
    dispatcher_ = &dispatch::ManualDispatcher::install();
  }
  void TearDown() override {
    cloud::CloudDatabase::resetForTesting();
    dispatcher_->runUntilIdle();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The tree the test works on: the process-wide database (the embedded file
  // under the test's root) unless a subclass opens another.
  virtual cloud::CloudRef cloudRoot() { return cloud::CloudDatabase::root(); }
  static foundation::UserDefaults sharedSuite() {
    return foundation::UserDefaults::suite(foundation::kAppGroup);
  }

  // The cloud database answers in the order it was asked: once a write issued
  // now is applied, every earlier read handler has run.
  void waitForCloud() {
    std::promise<void> applied;
    cloudRoot().child("test-fence").setValue(cloud::CloudValue("x"),
                                             [&](std::optional<cloud::CloudError>) { applied.set_value(); });
    applied.get_future().wait();
  }

  // The records of a member's inbox, in push-key order, once earlier writes
  // are applied.
  std::vector<cloud::CloudValue> inbox(const std::string& member) {
    waitForCloud();
    cloud::CloudValue value = readCloud(cloudRoot().child("messages").child(member));
    std::vector<cloud::CloudValue> records;
    if (const auto* map = value.map()) {
      for (const auto& [key, record] : *map) records.push_back(record);
    }
    return records;
  }
  static std::string textOf(const cloud::CloudValue& record, const char* key) {
    const cloud::CloudValue* value = record.find(key);
    return value && value->text() ? *value->text() : "<none>";
  }

  cloud::CloudValue readCloud(const cloud::CloudRef& ref) {
    std::promise<cloud::CloudValue> read;
    ref.getValue([&](std::optional<cloud::CloudError> error, std::optional<cloud::CloudSnapshot> snapshot) {
      read.set_value(!error && snapshot ? snapshot->value() : cloud::CloudValue());
    });
    return read.get_future().get();
  }

  std::filesystem::path root_;
  dispatch::ManualDispatcher* dispatcher_ = nullptr;
};

enum class Backend { embedded, server };

// The PostgreSQL server of the test run (MENSARO_TEST_PG_URL), or "".
std::string serverUrl();

// A SyncTest whose tree is a database of its own on the backend of the test's
// parameter: a file under the test's root, or a schema of its own on the test
// server (dropped afterwards). Server cases are skipped without a server.
class BackendSyncTest : public SyncTest, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;
  cloud::CloudRef cloudRoot() override { return database_->reference(); }

  std::unique_ptr<cloud::CloudDatabase> database_;
  std::string schema_;
};

std::string backendName(const ::testing::TestParamInfo<Backend>& info);

}  // namespace mensaro::sync::testing
