/*
 * Opens and removes the database that each backend test works on. SetUp picks an SQLite file under
 * the test's root or a new schema on the PostgreSQL server, and TearDown undoes it in reverse
 * order.
 */
#include "sync_test_support.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>

namespace mensaro::sync::testing {

namespace {

bool runServerSql(const std::string& sql) {
  PGconn* connection = PQconnectdb(serverUrl().c_str());
  bool ok = PQstatus(connection) == CONNECTION_OK;
  if (ok) {
    PGresult* result = PQexec(connection, sql.c_str());
    // Only statements that return no rows count as successful.
    ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  // libpq needs this even after a failed connection.
  PQfinish(connection);
  return ok;
}

}  // namespace

std::string serverUrl() {
  const char* url = std::getenv("MENSARO_TEST_PG_URL");
  return url ? url : "";
}

void BackendSyncTest::SetUp() {
  SyncTest::SetUp();
  cloud::CloudLocation location;
  if (GetParam() == Backend::server) {
    // The skip leaves schema_ empty, so TearDown has nothing to drop.
    if (serverUrl().empty()) GTEST_SKIP() << "MENSARO_TEST_PG_URL is not set";
    static std::atomic<int> counter{0};
    // The process id keeps parallel test runs apart, the counter the tests within one.
    schema_ = "sync_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    auto parsed = cloud::CloudLocation::parse(serverUrl());
    ASSERT_TRUE(parsed.has_value());
    location = *parsed;
    location.schema = schema_;
  } else {
    location = cloud::CloudLocation::embeddedFile((root_ / "own-cloud.sqlite").string());
  }
  foundation::Status status;
  database_ = cloud::CloudDatabase::open(location, &status);
  ASSERT_NE(database_, nullptr) << status.message;
}

void BackendSyncTest::TearDown() {
  // Closed first, so that the schema is no longer in use when it is dropped.
  database_.reset();
  if (!schema_.empty()) runServerSql("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  SyncTest::TearDown();
}

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::server ? "PostgreSQL" : "SQLite";
}

}  // namespace mensaro::sync::testing
