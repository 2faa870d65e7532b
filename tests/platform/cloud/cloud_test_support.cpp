#include "tests/platform/cloud/cloud_test_support.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>

namespace mensaro::cloud {

void PrintTo(const CloudValue& value, std::ostream* out) {
  if (const auto* text = value.text()) {
    *out << '"' << (text->size() > 60 ? text->substr(0, 60) + "…" : *text) << '"';
  } else if (const auto* number = value.integer()) {
    *out << *number;
  } else if (const auto* map = value.map()) {
    *out << '{';
    const char* separator = "";
    for (const auto& [key, child] : *map) {
      *out << separator << '"' << key << "\":";
      PrintTo(child, out);
      separator = ",";
    }
    *out << '}';
  } else {
    *out << "null";
  }
}

}  // namespace mensaro::cloud

namespace mensaro::cloud::testing {

std::string serverUrl() {
  const char* url = std::getenv("MENSARO_TEST_PG_URL");
  return url ? url : "";
}

bool runServerSql(const std::string& sql) {
  PGconn* conn = PQconnectdb(serverUrl().c_str());
  bool ok = false;
  if (PQstatus(conn) == CONNECTION_OK) {
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(conn, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  PQfinish(conn);
  return ok;
}

TestLocation::TestLocation(BackendKind kind) : kind_(kind) {
  static std::atomic<int> counter{0};
  int n = counter++;
  if (kind == BackendKind::embedded) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mensaro-cloud-test-XXXXXX").string();
    directory_ = ::mkdtemp(pattern.data());
    location_ = CloudLocation::embeddedFile((directory_ / "cloud.sqlite").string());
  } else {
    location_ = *CloudLocation::parse(serverUrl());
    // Built by appending to a new string: GCC 12 at -O3 takes "t" +
    // std::string, and even assigning "t", for an overlapping copy (-Wrestrict).
    std::string schema = "t";
    schema.append(std::to_string(::getpid())).append("_").append(std::to_string(n));
    location_.schema = std::move(schema);
  }
}

TestLocation::~TestLocation() {
  if (kind_ == BackendKind::embedded) {
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  } else {
    runServerSql("DROP SCHEMA IF EXISTS " + location_.schema + " CASCADE");
  }
}

std::unique_ptr<CloudDatabase> TestLocation::open() const { return CloudDatabase::open(location_); }

CloudHandler Probe::handler() {
  return [self = shared_from_this()](std::optional<CloudError> error,
                                     std::optional<CloudSnapshot> snapshot) {
    std::lock_guard lock(self->mutex_);
    if (error) {
      self->errors_.push_back(error->message);
    } else if (snapshot) {
      EXPECT_EQ(snapshot->exists(), !snapshot->value().isNull());
      self->values_.push_back(snapshot->value());
    } else {
      self->errors_.push_back("handler called with neither error nor snapshot");
    }
    self->changed_.notify_all();
  };
}

bool Probe::waitFor(const std::function<bool(const std::vector<CloudValue>&,
                                             const std::vector<std::string>&)>& done) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWait, [&] { return done(values_, errors_); });
}

bool Probe::waitForValue(const CloudValue& value) {
  return waitFor([&](const auto& values, const auto&) {
    return !values.empty() && values.back() == value;
  });
}

bool Probe::waitForCount(size_t count) {
  return waitFor([&](const auto& values, const auto&) { return values.size() >= count; });
}

bool Probe::waitForError() {
  return waitFor([](const auto&, const auto& errors) { return !errors.empty(); });
}

std::vector<CloudValue> Probe::values() {
  std::lock_guard lock(mutex_);
  return values_;
}

std::vector<std::string> Probe::errors() {
  std::lock_guard lock(mutex_);
  return errors_;
}

ReadResult readNow(const CloudRef& ref, const CloudReadOptions& options) {
  auto promise = std::make_shared<std::promise<ReadResult>>();
  auto future = promise->get_future();
  ref.getValue(options, [promise](std::optional<CloudError> error, std::optional<CloudSnapshot> snapshot) {
    ReadResult result;
    if (error) result.error = error->message;
    if (snapshot) {
      result.value = snapshot->value();
      result.exists = snapshot->exists();
    }
    promise->set_value(std::move(result));
  });
  if (future.wait_for(kWait) != std::future_status::ready) return {std::nullopt, "timed out", false};
  return future.get();
}

namespace {
std::optional<std::string> waitWrite(const std::function<void(CloudCompletion)>& start) {
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = promise->get_future();
  start([promise](std::optional<CloudError> error) {
    promise->set_value(error ? std::optional(error->message) : std::nullopt);
  });
  if (future.wait_for(kWait) != std::future_status::ready) return "timed out";
  return future.get();
}
}  // namespace

std::optional<std::string> setNow(const CloudRef& ref, const CloudValue& value) {
  return waitWrite([&](CloudCompletion done) { ref.setValue(value, std::move(done)); });
}

std::optional<std::string> removeNow(const CloudRef& ref) {
  return waitWrite([&](CloudCompletion done) { ref.removeValue(std::move(done)); });
}

}  // namespace mensaro::cloud::testing
