/*
 * Runs the `defaults` command as a user would and compares its exit code, output and error text
 * with what the defaults store holds afterwards. Tests prepare or check values directly through
 * UserDefaults, so a fault in the command's writing cannot be hidden by the same fault in its
 * reading. Every test works in a temporary home folder of its own. The later tests cover refused
 * input and a damaged store, where the existing data has to stay as it was.
 */
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "tests/apps/mealplan/run_mealplan.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mensaro::foundation {
namespace {

using nlohmann::json;
using testing::CommandResult;
using testing::ScopedEnv;
using testing::TempDir;

class DefaultsCommandTest : public ::testing::Test {
 protected:
  CommandResult run(std::vector<std::string> args) {
    // `args` is a copy, so the caller's list stays as it was and can still be used in failure
    // messages.
    args.insert(args.begin(), "defaults");
    return testing::runMealplan(args, scratch.path());
  }
  UserDefaults groupSuite() { return UserDefaults::suite(kAppGroup); }

  TempDir scratch;
  TempDir root;
  // Declared after `root` because members are initialized in order and this one reads the path of
  // `root`.
  ScopedEnv home{"MENSARO_HOME", root.path().c_str()};
};

TEST_F(DefaultsCommandTest, WritesTypedValuesThatReadBackAsJson) {
  struct Case {
    std::vector<std::string> write;  // after "write DOMAIN KEY"
    DefaultsValue stored;
    json printed;
  };
  // The flags come with one dash or two. "--" ends the flags, so the "-string" after it is stored
  // as plain text, and a value without a flag is a string.
  const Case cases[] = {
      {{"-int", "1"}, DefaultsValue(1), 1},
      {{"--int", "-7"}, DefaultsValue(-7), -7},
      {{"-integer", "9223372036854775807"}, DefaultsValue(9223372036854775807LL),
       9223372036854775807LL},
      {{"-bool", "YES"}, DefaultsValue(true), true},
      {{"--bool", "0"}, DefaultsValue(false), false},
      {{"-string", "12"}, DefaultsValue("12"), "12"},
      {{"-string", "-x"}, DefaultsValue("-x"), "-x"},  // a value that looks like a flag
      {{"-float", "2.5"}, DefaultsValue(2.5), 2.5},
      {{"plain text; with #SEMICOLON#"}, DefaultsValue("plain text; with #SEMICOLON#"),
       "plain text; with #SEMICOLON#"},
      {{"--", "-string"}, DefaultsValue("-string"), "-string"},
  };
  for (const Case& c : cases) {
    // Every case writes the same key, so a write must also replace a value of another type left by
    // the case before.
    std::vector<std::string> args = {"write", kAppGroup, "key"};
    args.insert(args.end(), c.write.begin(), c.write.end());
    SCOPED_TRACE(c.write.front());
    CommandResult w = run(args);
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_EQ(w.out, "");
    // Checks the stored type as well as the text: "12" written with -string must not come back as
    // the number 12.
    EXPECT_EQ(groupSuite().object("key"), c.stored);
    CommandResult r = run({"read", kAppGroup, "key"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), c.printed);
  }
}

TEST_F(DefaultsCommandTest, ReadsTheWholeSuiteAndEveryStoredType) {
  ASSERT_TRUE(groupSuite().set("MealPlanBackup", "\nweek;plan").ok);
  // Data is printed as base64: the bytes fb ff make the six-bit groups 62, 63 and 60, which are
  // "+", "/" and "8", with "=" as padding.
  ASSERT_TRUE(groupSuite().set("data", DefaultsData{{0xfb, 0xff}}).ok);
  ASSERT_TRUE(groupSuite().set("list", DefaultsArray{"a", 1, DefaultsDictionary{{"b", false}}}).ok);
  // The byte ff cannot occur in UTF-8, and JSON output must be valid UTF-8, so the expected text
  // is the replacement character U+FFFD, the bytes ef bf bd.
  ASSERT_TRUE(groupSuite().set("bad utf8", "\xff").ok);
  CommandResult r = run({"read", kAppGroup});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The parentheses around the expected value keep the macro from splitting it at its commas.
  EXPECT_EQ(json::parse(r.out), (json{{"MealPlanBackup", "\nweek;plan"},
                                      {"data", "+/8="},
                                      {"list", json::array({"a", 1, {{"b", false}}})},
                                      {"bad utf8", "\xef\xbf\xbd"}}));
  // A domain nobody wrote yet is an empty suite.
  CommandResult empty = run({"read", kDayWidgetBundleId});
  ASSERT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_EQ(json::parse(empty.out), json::object());
}

TEST_F(DefaultsCommandTest, BundleIdDomainsAreTheirContainersStandardDefaults) {
  ASSERT_EQ(run({"write", kAppBundleId, "databaseTimestamp", "-int", "1704276000"}).exitCode, 0);
  EXPECT_EQ(UserDefaults::atFile(paths::standardDefaultsFile(kAppBundleId)).integer("databaseTimestamp"),
            1704276000);
  // The value must land only in the app's own defaults and not also in the shared group suite.
  EXPECT_FALSE(groupSuite().hasValue("databaseTimestamp"));
}

TEST_F(DefaultsCommandTest, DeletesAKeyOrTheWholeSuite) {
  ASSERT_TRUE(groupSuite().set("uid", "u1").ok);
  ASSERT_TRUE(groupSuite().set("connections", "a#b").ok);
  ASSERT_EQ(run({"delete", kAppGroup, "uid"}).exitCode, 0);
  EXPECT_FALSE(groupSuite().hasValue("uid"));
  // Deleting one key must leave its neighbours, which the delete without a key then removes.
  EXPECT_TRUE(groupSuite().hasValue("connections"));
  ASSERT_EQ(run({"delete", kAppGroup}).exitCode, 0);
  EXPECT_EQ(groupSuite().dictionaryRepresentation(), DefaultsDictionary{});
}

// Bad input: one line on standard error, a non-zero exit, nothing printed and
// nothing changed.
TEST_F(DefaultsCommandTest, BadInputIsOneClearErrorAndChangesNothing) {
  // The value most bad writes below aim at; it must still be 1 after the last case.
  ASSERT_TRUE(groupSuite().set("kept", 1).ok);
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  // The second part of a case is a fragment the error must contain, often the refused argument
  // itself, so that the user sees what was wrong. The twenty nines do not fit a 64-bit integer.
  const Case cases[] = {
      {{"read", kAppGroup, "missing"}, "missing"},
      {{"delete", kAppGroup, "missing"}, "missing"},
      {{"read", "../etc"}, "../etc"},
      {{"write", "a/b", "k", "v"}, "a/b"},
      {{"read", ".."}, ".."},
      {{"read", ""}, "domain"},
      {{"frobnicate", kAppGroup}, "frobnicate"},
      {{"read"}, "usage"},
      {{}, "usage"},
      {{"write", kAppGroup, "kept", "-int", "12x"}, "12x"},
      {{"write", kAppGroup, "kept", "-int", "99999999999999999999"}, "integer"},
      {{"write", kAppGroup, "kept", "-bool", "maybe"}, "maybe"},
      {{"write", kAppGroup, "kept", "-float", "nan"}, "nan"},
      {{"write", kAppGroup, "kept", "-date", "x"}, "-date"},
      {{"write", kAppGroup, "kept", "-int"}, "-int"},
      {{"write", kAppGroup, "kept"}, "VALUE"},
      {{"write", kAppGroup}, "key"},
      {{"write", kAppGroup, "kept", "a", "b", "c"}, "VALUE"},
      {{"read", kAppGroup, "kept", "extra"}, "too many"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    CommandResult r = run(c.args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    // Needed before the next check: with empty text, find() gives npos and size() - 1 wraps round
    // to the same value, so the comparison would pass.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
  EXPECT_EQ(groupSuite().dictionaryRepresentation(), (DefaultsDictionary{{"kept", 1}}));
  // A domain with ".." in it must not have created anything at that place in the home folder.
  EXPECT_FALSE(std::filesystem::exists(root / "etc"));
}

TEST_F(DefaultsCommandTest, ACorruptSuiteIsReportedNotOverwritten) {
  const auto file = paths::groupDefaultsFile(kAppGroup);
  // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
  // before the command runs.
  std::ofstream(file) << std::string(4096, 'x');
  // Naming the type of the first element lets the compiler deduce the list type for the others.
  for (std::vector<std::string> args : {std::vector<std::string>{"read", kAppGroup},
                                        {"read", kAppGroup, "k"},
                                        {"write", kAppGroup, "k", "v"},
                                        {"delete", kAppGroup, "k"}}) {
    CommandResult r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Preferences.sqlite"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // The write and the delete must not have replaced the damaged file with a fresh one.
  EXPECT_EQ(std::filesystem::file_size(file), 4096u);
}

}  // namespace
}  // namespace mensaro::foundation
