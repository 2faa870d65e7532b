// End-to-end tests of the companion's household commands: what `household
// show` prints, the one line about this machine's own cloud file, and what
// `sync` takes in from the inbox (unusable records removed and counted).

#include "platform/foundation/paths.h"
#include "tests/apps/mealplan/run_mealplan.h"
#include "tests/platform/foundation/run_program.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace mensaro::mealplan {
namespace {

using nlohmann::json;
using testing::CommandResult;
using testing::ScopedEnv;
using testing::TempDir;

class HouseholdCommandTest : public ::testing::Test {
 protected:
  CommandResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return testing::runProgram("apps/mealplan/mealplan", args, scratch.path(), input);
  }
  CommandResult ok(const std::vector<std::string>& args, const std::string& input = "") {
    CommandResult r = run(args, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
  // `household set` with `args`; nothing when there are none.
  void householdSet(const std::vector<std::string>& args) {
    if (args.empty()) return;
    std::vector<std::string> command{"household", "set"};
    command.insert(command.end(), args.begin(), args.end());
    ok(command);
  }
  std::string ownCloudFile() const { return (root.path() / "cloud.sqlite").string(); }

  TempDir scratch;
  TempDir root;
  ScopedEnv home{"MENSARO_HOME", root.path().c_str()};
  ScopedEnv resources{"MENSARO_RESOURCES", MENSARO_RESOURCE_DIR};
  ScopedEnv noCloudUrl{"MENSARO_CLOUD_URL", nullptr};
};

TEST_F(HouseholdCommandTest, ShowPrintsUserMembersAndCloud) {
  struct Case {
    std::vector<std::string> set;  // household set arguments, none: nothing set
    const char* cloudUrl;
    std::string expected;
  };
  const std::string kNoOutbox = "outbox: 0 unsent cloud writes\n";
  const Case cases[] = {
      {{}, nullptr, "user id: (none)\nmembers: (none)\ncloud: sqlite:" + ownCloudFile() + " (this machine's own file)\n" + kNoOutbox},
      {{"--uid", "alice", "--connections", "bob##carol#"},
       "sqlite:/srv/shared.sqlite",
       "user id: alice\nmembers: bob, carol\ncloud: sqlite:/srv/shared.sqlite\n" + kNoOutbox},
      {{"--uid", "alice", "--connections", ""},
       "postgresql://alice@127.0.0.1:5432/meals?sslmode=disable",
       "user id: alice\nmembers: (none)\n"
       "cloud: postgresql://alice@127.0.0.1:5432/meals?sslmode=disable\n" + kNoOutbox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    householdSet(c.set);
    ScopedEnv url{"MENSARO_CLOUD_URL", c.cloudUrl};
    CommandResult r = ok({"household", "show"});
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
  }
}

// A malformed location, or one holding a password, is refused in one line
// that never repeats the secret.
TEST_F(HouseholdCommandTest, ShowRefusesAMalformedCloudUrl) {
  for (const char* bad : {"ftp://nowhere", "postgresql://alice:s3cret@127.0.0.1:5432/meals"}) {
    SCOPED_TRACE(bad);
    ScopedEnv url{"MENSARO_CLOUD_URL", bad};
    CommandResult r = run({"household", "show"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
  }
}

// Household mode without a cloud URL reaches no member elsewhere: one line
// says so, and only then.
TEST_F(HouseholdCommandTest, OwnCloudFileIsMentionedOnceInHouseholdMode) {
  struct Case {
    const char* name;
    std::vector<std::string> household;
    const char* cloudUrl;
    long lines;
  };
  const std::string shared = "sqlite:" + (root.path() / "shared.sqlite").string();
  const Case cases[] = {
      {"no user", {}, nullptr, 0},
      {"household on, no URL", {"--uid", "alice", "--connections", "bob"}, nullptr, 1},
      {"household on, a URL", {"--uid", "alice", "--connections", "bob"}, shared.c_str(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    householdSet(c.household);
    ScopedEnv url{"MENSARO_CLOUD_URL", c.cloudUrl};
    CommandResult r = ok({"plan", "set", "2024-01-03", "dinner", "Soup"});
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    if (c.lines) {
      EXPECT_NE(r.err.find("own cloud file"), std::string::npos) << r.err;
    }
  }
}

// Unusable records are removed after being skipped and counted; nothing else
// in the inbox or the store changes because of them.
TEST_F(HouseholdCommandTest, SyncTakesInAndRemovesUnusableRecords) {
  ok({"household", "set", "--uid", "me", "--connections", "bob"});
  ok({"plan", "set", "2024-01-03", "dinner", "Soup"});
  const json own = json::parse(ok({"dump"}).out);
  const json inbox = {
      {"-a1", {{"message", "Extra+Pie"}, {"timestamp", 100}, {"type", "EXTRASMODIF"}, {"user_from", "bob"}}},
      {"-a2", {{"message", "Extra+\nWeekPlan+"}, {"timestamp", 200}, {"type", "FULL"}, {"user_from", "bob"}}},
      {"-a3", {{"message", "x"}, {"timestamp", 300}, {"type", "NOSUCHKIND"}, {"user_from", "bob"}}},
      {"-a4", {{"message", "Extra+Evil"}, {"timestamp", 400}, {"type", "EXTRASMODIF"}, {"user_from", "eve"}}},
  };
  ok({"cloud", "set", "messages/me", "-"}, inbox.dump());

  CommandResult r = ok({"sync"});
  EXPECT_NE(r.out.find("took in 1 message from bob\nskipped 2 messages that could never be used\n"),
            std::string::npos)
      << r.out;
  const json left = json::parse(ok({"cloud", "get", "messages/me"}).out);
  EXPECT_EQ(left, json({{"-a4", inbox["-a4"]}}));
  json expected = own;
  expected["extras"] = json::array({"Pie"});
  expected["extraDetails"] = json::array({""});
  EXPECT_EQ(json::parse(ok({"dump"}).out), expected);

  // A second run finds nothing new to take in.
  EXPECT_EQ(ok({"sync"}).out.find("took in"), std::string::npos);
}

}  // namespace
}  // namespace mensaro::mealplan
