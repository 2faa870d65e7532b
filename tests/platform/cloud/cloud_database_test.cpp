// The process-wide database, locations, and how failures reach callers.

#include "platform/cloud/cloud_database.h"
#include "platform/foundation/paths.h"
#include "tests/platform/cloud/cloud_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>

namespace mensaro::cloud {
namespace {

using testing::Probe;
using testing::readNow;
using testing::setNow;

class TemporaryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mensaro-home-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    ::setenv("MENSARO_HOME", home_.c_str(), 1);
    ::unsetenv("MENSARO_CLOUD_URL");
  }
  void TearDown() override {
    CloudDatabase::resetForTesting();
    ::unsetenv("MENSARO_CLOUD_URL");
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  std::filesystem::path home_;
};

TEST_F(TemporaryHome, ConfigureOpensTheEmbeddedFileUnderTheRootOnce) {
  CloudDatabase::configure();
  CloudDatabase::useSharedSignInGroup("group.mensaro.contents");
  CloudDatabase* first = &CloudDatabase::shared();
  ::setenv("MENSARO_CLOUD_URL", "sqlite:/nonexistent/ignored.sqlite", 1);
  CloudDatabase::configure();  // later calls do nothing
  EXPECT_EQ(&CloudDatabase::shared(), first);
  EXPECT_EQ(first->location().file, foundation::paths::cloudDatabaseFile().string());

  ASSERT_EQ(setNow(CloudDatabase::root().child("errors").childWithPushId(), "disk full"),
            std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(home_ / "cloud.sqlite"));
  // Every member's inbox and backup are in it: only its owner may open it.
  auto permissions = std::filesystem::status(home_ / "cloud.sqlite").permissions();
  EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(TemporaryHome, TheUrlChoosesTheBackend) {
  auto file = home_ / "elsewhere.sqlite";
  ::setenv("MENSARO_CLOUD_URL", ("sqlite:" + file.string()).c_str(), 1);
  CloudDatabase::configure();
  ASSERT_EQ(setNow(CloudDatabase::root().child("k"), "v"), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(home_ / "cloud.sqlite"));
}

// A mistyped URL must not send the household's data to the default file.
TEST_F(TemporaryHome, AnUnusableUrlFailsReadsAndWritesInsteadOfFallingBack) {
  ::setenv("MENSARO_CLOUD_URL", "mysql://somewhere", 1);
  CloudDatabase::configure();
  auto read = readNow(CloudDatabase::root().child("k"));
  ASSERT_TRUE(read.error);
  EXPECT_NE(read.error->find("mysql://somewhere"), std::string::npos) << *read.error;
  EXPECT_TRUE(setNow(CloudDatabase::root().child("k"), "v"));
  EXPECT_FALSE(std::filesystem::exists(home_ / "cloud.sqlite"));
}

TEST(CloudLocationTest, ParsesTheTwoFormsAndRefusesOthers) {
  struct Case {
    const char* url;
    bool ok;
    CloudLocation::Kind kind;
  };
  const Case cases[] = {
      {"sqlite:/tmp/x.sqlite", true, CloudLocation::Kind::embedded},
      {"sqlite::memory:", true, CloudLocation::Kind::embedded},
      {"postgresql://u@127.0.0.1:5432/db", true, CloudLocation::Kind::server},
      {"postgres://127.0.0.1/db", true, CloudLocation::Kind::server},
      {"postgresql://u@127.0.0.1/db?passfile=/tmp/pgpass&sslmode=verify-full", true,
       CloudLocation::Kind::server},
      {"postgresql://u@h:5432/db?user=u2&sslrootcert=/ca.crt", true, CloudLocation::Kind::server},
      // A password belongs in the password file, not in a URL that shows in ps.
      {"postgresql://u:secret@127.0.0.1/db", false, {}},
      {"postgresql://u:@h/db", false, {}},
      {"postgresql://u@h/db?sslmode=require&password=secret", false, {}},
      {"postgresql://u@h/db?password=secret", false, {}},
      {"sqlite:", false, {}},
      {"mysql://x", false, {}},
      {"/tmp/x.sqlite", false, {}},
  };
  for (const auto& c : cases) {
    foundation::Status status;
    auto location = CloudLocation::parse(c.url, &status);
    EXPECT_EQ(location.has_value(), c.ok) << c.url;
    EXPECT_EQ(status.ok, c.ok) << c.url;
    if (location) {
      EXPECT_EQ(location->kind, c.kind) << c.url;
    }
  }
  CloudLocation bad = *CloudLocation::parse("postgresql://127.0.0.1/db");
  bad.schema = "x; DROP TABLE nodes";
  foundation::Status status;
  EXPECT_FALSE(CloudDatabase::open(bad, &status));
  EXPECT_FALSE(status.ok);
}

TEST(CloudFailureTest, AnUnreadableFileIsReportedToReadsAndObservers) {
  testing::TestLocation place(testing::BackendKind::embedded);
  {
    std::ofstream garbage(place.location().file);
    garbage << std::string(8192, 'G');
  }
  auto database = place.open();
  auto read = readNow(database->reference().child("x"));
  ASSERT_TRUE(read.error);
  EXPECT_NE(read.error->find(place.location().file), std::string::npos) << *read.error;
  auto observer = Probe::make();
  database->reference().child("x").observeValue(observer->handler());
  EXPECT_TRUE(observer->waitForError());
  EXPECT_TRUE(setNow(database->reference().child("x"), "v"));
}

// Rows another program left in the embedded file: a text place whose value is
// no text reads as a column read gives it, alone and under its parent.
TEST(CloudFailureTest, TextPlacesHoldingOtherValuesReadAsTheirText) {
  testing::TestLocation place(testing::BackendKind::embedded);
  auto database = place.open();
  ASSERT_EQ(setNow(database->reference().child("odd").child("kept"), "text"), std::nullopt);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(place.location().file.c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 5000);
  EXPECT_EQ(sqlite3_exec(other,
                         "INSERT INTO nodes(path, kind, text_value) VALUES ('/odd/none', 1, NULL),"
                         " ('/odd/number', 1, 42), ('/odd/bytes', 1, X'6869')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);

  struct Case {
    const char* key;
    const char* text;
  };
  for (const Case& c : {Case{"none", ""}, Case{"number", "42"}, Case{"bytes", "hi"}, Case{"kept", "text"}}) {
    SCOPED_TRACE(c.key);
    auto read = readNow(database->reference().child("odd").child(c.key));
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.value, CloudValue(c.text));
  }
  auto parent = readNow(database->reference().child("odd"));
  ASSERT_FALSE(parent.error) << *parent.error;
  EXPECT_EQ(parent.value,
            CloudValue(CloudValue::Map{{"bytes", "hi"}, {"kept", "text"}, {"none", ""}, {"number", "42"}}));
}

TEST(CloudFailureTest, ATemporaryDatabaseWorksAndIsRemoved) {
  auto database = CloudDatabase::open(*CloudLocation::parse("sqlite::memory:"));
  ASSERT_EQ(setNow(database->reference().child("k"), 5), std::nullopt);
  EXPECT_EQ(readNow(database->reference().child("k")).value, CloudValue(5));
}

TEST(CloudFailureTest, AServerThatIsDownIsReportedToReads) {
  // Nothing listens on port 1 of loopback.
  auto database = CloudDatabase::open(*CloudLocation::parse("postgresql://127.0.0.1:1/none"));
  auto read = readNow(database->reference().child("x"));
  ASSERT_TRUE(read.error);
  EXPECT_NE(read.error->find("cannot connect"), std::string::npos) << *read.error;
}

// After the server drops an observer's connection, the observer reconnects
// and catches up by sequence number with what was written meanwhile.
TEST(CloudServerTest, ObserversCatchUpAfterTheServerDropsTheirConnection) {
  if (testing::serverUrl().empty()) GTEST_SKIP() << "MENSARO_TEST_PG_URL is not set";
  testing::TestLocation place(testing::BackendKind::server);
  auto watching = place.open();
  auto writing = place.open();
  auto observer = Probe::make();
  watching->reference().child("t").observeValue(observer->handler());
  ASSERT_TRUE(observer->waitForCount(1));
  ASSERT_EQ(setNow(writing->reference().child("t"), 1), std::nullopt);
  ASSERT_TRUE(observer->waitForValue(1));

  ASSERT_TRUE(testing::runServerSql(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
      "'mensaro_cloud_" + place.location().schema + "'"));
  ASSERT_EQ(setNow(writing->reference().child("t"), 2), std::nullopt);
  ASSERT_TRUE(observer->waitForValue(2));
  // Reads on a dropped connection reconnect too.
  EXPECT_EQ(readNow(watching->reference().child("t")).value, CloudValue(2));
}

}  // namespace
}  // namespace mensaro::cloud
