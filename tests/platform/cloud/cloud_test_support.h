#pragma once
// Helpers for the cloud tests: a database per test on either backend, and a
// probe that collects what handlers deliver so a test can wait for it (with a
// generous timeout, never a fixed sleep).

#include "platform/cloud/cloud_database.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace mensaro::cloud {
// Readable values in test failure messages.
void PrintTo(const CloudValue& value, std::ostream* out);
}  // namespace mensaro::cloud

namespace mensaro::cloud::testing {

inline constexpr auto kWait = std::chrono::seconds(30);

enum class BackendKind { embedded, server };

// The PostgreSQL URL of the test cluster, or "" when there is none.
std::string serverUrl();

// A fresh, private place for one test's tree: a file in a temporary folder, or
// a schema of its own on the test server (dropped again by the destructor).
class TestLocation {
 public:
  explicit TestLocation(BackendKind kind);
  ~TestLocation();
  const CloudLocation& location() const { return location_; }
  std::unique_ptr<CloudDatabase> open() const;
  const std::filesystem::path& directory() const { return directory_; }

 private:
  BackendKind kind_;
  CloudLocation location_;
  std::filesystem::path directory_;
};

// Runs one SQL command on the test server (for set-up and fault injection).
bool runServerSql(const std::string& sql);

// Collects what a handler delivers.
class Probe : public std::enable_shared_from_this<Probe> {
 public:
  static std::shared_ptr<Probe> make() { return std::make_shared<Probe>(); }

  CloudHandler handler();
  // Waits until `done(values, errors)` holds; false after the timeout.
  bool waitFor(const std::function<bool(const std::vector<CloudValue>&,
                                        const std::vector<std::string>&)>& done);
  bool waitForValue(const CloudValue& value);
  bool waitForCount(size_t count);
  bool waitForError();
  std::vector<CloudValue> values();
  std::vector<std::string> errors();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CloudValue> values_;
  std::vector<std::string> errors_;
};

// One read, waited for: the value, or the error's message.
struct ReadResult {
  std::optional<CloudValue> value;
  std::optional<std::string> error;
  bool exists = false;
};
ReadResult readNow(const CloudRef& ref, const CloudReadOptions& options = {});

// A write waited for; the error's message, or nullopt when applied.
std::optional<std::string> setNow(const CloudRef& ref, const CloudValue& value);
std::optional<std::string> removeNow(const CloudRef& ref);

}  // namespace mensaro::cloud::testing
