// The outbox: writes kept while the cloud is unreachable survive the process,
// keep their order and their places (push keys included), and reach the cloud
// once it is back, before anything newer. The engine cases run on the
// embedded file and, when MENSARO_TEST_PG_URL is set, on PostgreSQL; the
// unreachable cloud is a file below a regular file, or a closed loopback port.

#include "platform/cloud/outbox.h"
#include "platform/cloud/push_id.h"
#include "tests/platform/cloud/cloud_test_support.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

extern char** environ;

namespace mensaro::cloud {
namespace {

using testing::BackendKind;
using testing::readNow;
using Map = CloudValue::Map;

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mensaro-outbox-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }
  std::filesystem::path directory_;
};

TEST_F(OutboxTest, KeptWritesComeBackInOrderWithTheirValues) {
  struct Case {
    std::string path;
    CloudValue value;
  };
  const std::vector<Case> cases = {
      {"/messages/bob/-N0000000000000000001",
       Map{{"message", "WeekPlan+\n19723;Soup#SEMICOLON#;é 🍲"}, {"timestamp", std::int64_t{1700000000000}},
           {"type", "FULL"}, {"user_from", "alice"}, {"firstDayOfWeek", 0}}},
      {"/backups/alice", Map{{"timestamp", "12"}, {"nested", Map{{"count", 12}, {"empty", ""}}}}},
      {"/messages/bob", CloudValue()},  // a removal
      {"/errors/-N0000000000000000002", "weekplanner.csv: disk full"},
      {"/backups/alice/timestamp", std::int64_t{-5}},
  };
  const Outbox outbox(directory_ / "sub" / "Outbox.sqlite");
  EXPECT_EQ(outbox.size(), 0);
  ASSERT_TRUE(outbox.front(10).has_value());
  EXPECT_TRUE(outbox.front(10)->empty());
  for (const Case& c : cases) ASSERT_TRUE(outbox.append(c.path, c.value)) << c.path;

  auto entries = outbox.front(100);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ((*entries)[i].path, cases[i].path);
    EXPECT_EQ((*entries)[i].value, cases[i].value);
    if (i > 0) {
      EXPECT_GT((*entries)[i].id, (*entries)[i - 1].id);
    }
  }

  // Removing one leaves the others, in order; new writes go behind them.
  ASSERT_TRUE(outbox.remove((*entries)[1].id));
  ASSERT_TRUE(outbox.append("/late", "last"));
  auto rest = outbox.front(3);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->size(), 3u);
  EXPECT_EQ((*rest)[0].path, cases[0].path);
  EXPECT_EQ((*rest)[1].path, cases[2].path);
  EXPECT_EQ((*rest)[2].path, cases[3].path);
  EXPECT_EQ(outbox.size(), 5);
}

TEST_F(OutboxTest, AnUnwritableFileIsReportedNotIgnored) {
  std::ofstream(directory_ / "plain") << "x";
  const Outbox outbox(directory_ / "plain" / "Outbox.sqlite");
  EXPECT_FALSE(outbox.append("/a", "b"));
}

// ---- the cloud client with an outbox --------------------------------------

class OutboxEngineTest : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override {
    if (GetParam() == BackendKind::server && testing::serverUrl().empty()) {
      GTEST_SKIP() << "MENSARO_TEST_PG_URL is not set: no PostgreSQL server to test against";
    }
    place_ = std::make_unique<testing::TestLocation>(GetParam());
    std::string pattern = (std::filesystem::temp_directory_path() / "mensaro-outbox-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    outboxFile_ = directory_ / "Outbox.sqlite";
  }
  void TearDown() override {
    place_.reset();
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }

  // A cloud that cannot be reached: a file below a regular file, or a
  // loopback port nobody listens on.
  std::unique_ptr<CloudDatabase> openUnreachable() {
    if (GetParam() == BackendKind::embedded) {
      std::ofstream(directory_ / "not-a-folder") << "x";
      return CloudDatabase::open(CloudLocation::embeddedFile((directory_ / "not-a-folder" / "cloud.sqlite").string()));
    }
    return CloudDatabase::open(*CloudLocation::parse("postgresql://127.0.0.1:1/mensaro"));
  }
  std::unique_ptr<CloudDatabase> openReachable() { return place_->open(); }

  static Map record(const std::string& text) {
    return Map{{"message", text}, {"type", "FULL"}, {"user_from", "alice"},
               {"timestamp", std::int64_t{1700000000000}}, {"firstDayOfWeek", 0}};
  }
  // The message texts of bob's inbox, in push-key order, by key.
  std::vector<std::pair<std::string, std::string>> bobsInbox(CloudDatabase& database) {
    auto read = readNow(database.reference().child("messages").child("bob"));
    std::vector<std::pair<std::string, std::string>> texts;
    if (read.value && read.value->map()) {
      for (const auto& [key, value] : *read.value->map()) texts.emplace_back(key, *value.find("message")->text());
    }
    return texts;
  }
  // Three records for bob and two backups, written while the cloud is away.
  std::vector<std::string> keepWritesOffline() {
    auto offline = openUnreachable();
    EXPECT_TRUE(offline->enableOutbox(outboxFile_));
    CloudRef root = offline->reference();
    std::vector<std::string> keys;
    for (const char* text : {"first", "second", "third"}) {
      CloudRef place = root.child("messages").child("bob").childWithPushId();
      keys.push_back(place.key());
      place.setValue(record(text));
      root.child("backups").child("alice").setValue(Map{{"timestamp", std::int64_t(keys.size())}});
    }
    offline->flush();
    EXPECT_TRUE(offline->keptBecause().starts_with("cloud unreachable")) << offline->keptBecause();
    // Once unreachable, reads answer at once instead of trying again.
    EXPECT_TRUE(readNow(root.child("messages")).error.has_value());
    return keys;
  }

  std::unique_ptr<testing::TestLocation> place_;
  std::filesystem::path directory_;
  std::filesystem::path outboxFile_;
};

TEST_P(OutboxEngineTest, WritesKeptOfflineReachTheCloudInOrderBeforeNewerOnes) {
  const std::vector<std::string> keys = keepWritesOffline();
  EXPECT_EQ(Outbox(outboxFile_).size(), 6);

  auto online = openReachable();
  ASSERT_TRUE(online->enableOutbox(outboxFile_));
  // Issued before the send: it waits behind the kept writes.
  online->reference().child("backups").child("alice").setValue(Map{{"timestamp", 99}});
  const OutboxReport report = online->sendOutbox();
  EXPECT_TRUE(report.reachable);
  EXPECT_TRUE(report.status) << report.status.message;
  EXPECT_EQ(report.sent, 7);
  EXPECT_EQ(report.kept, 0);

  const std::vector<std::pair<std::string, std::string>> expected = {
      {keys[0], "first"}, {keys[1], "second"}, {keys[2], "third"}};
  EXPECT_EQ(bobsInbox(*online), expected);
  EXPECT_EQ(readNow(online->reference().child("backups").child("alice").child("timestamp")).value,
            CloudValue(99));

  // With the outbox empty, writes go straight to the cloud again.
  online->reference().child("backups").child("alice").setValue(Map{{"timestamp", 100}});
  online->flush();
  EXPECT_EQ(Outbox(outboxFile_).size(), 0);
  EXPECT_EQ(online->keptBecause(), "");
}

TEST_P(OutboxEngineTest, AnOutboxThatCannotBeSentStaysWhole) {
  keepWritesOffline();
  auto stillOffline = openUnreachable();
  ASSERT_TRUE(stillOffline->enableOutbox(outboxFile_));
  const OutboxReport report = stillOffline->sendOutbox();
  EXPECT_FALSE(report.reachable);
  EXPECT_EQ(report.sent, 0);
  EXPECT_EQ(report.kept, 6);
  auto entries = Outbox(outboxFile_).front(10);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->front().value, CloudValue(record("first")));
}

// A crash after the cloud applied a kept write and before the outbox forgot
// it must not leave the receiver a record it would take in twice: the resend
// lands at the same push key.
TEST_P(OutboxEngineTest, ACrashBetweenSendingAndForgettingAddsNoSecondRecord) {
  for (int killAfter : {1, 2, 3, 6}) {
    SCOPED_TRACE(killAfter);
    std::filesystem::remove(outboxFile_);
    place_ = std::make_unique<testing::TestLocation>(GetParam());
    const std::vector<std::string> keys = keepWritesOffline();

    auto send = [&](int kill) {
      const auto& location = place_->location();
      std::vector<std::string> args = {MENSARO_OUTBOX_SENDER, location.url,
                                       location.schema.empty() ? "-" : location.schema,
                                       outboxFile_.string(), std::to_string(kill)};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t child = 0;
      EXPECT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
      int status = 0;
      EXPECT_EQ(waitpid(child, &status, 0), child);
      return status;
    };
    const int killed = send(killAfter);
    ASSERT_TRUE(WIFSIGNALED(killed));
    EXPECT_EQ(WTERMSIG(killed), SIGKILL);
    // The write applied last is still kept.
    EXPECT_EQ(Outbox(outboxFile_).size(), 6 - killAfter + 1);

    const int finished = send(0);
    ASSERT_TRUE(WIFEXITED(finished));
    EXPECT_EQ(WEXITSTATUS(finished), 0);
    EXPECT_EQ(Outbox(outboxFile_).size(), 0);
    auto online = openReachable();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {keys[0], "first"}, {keys[1], "second"}, {keys[2], "third"}};
    EXPECT_EQ(bobsInbox(*online), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, OutboxEngineTest,
                         ::testing::Values(BackendKind::embedded, BackendKind::server),
                         [](const auto& info) {
                           return info.param == BackendKind::embedded ? "Embedded" : "Server";
                         });

}  // namespace
}  // namespace mensaro::cloud
