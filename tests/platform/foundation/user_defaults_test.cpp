/*
 * Checks a persistent key-value store through its public calls: values come back with their type,
 * readings convert by fixed rules, and failures show up as a status or in lastError() instead of a
 * crash. The fixture gives each test its own temporary folder and a store on a file inside it, so
 * no test sees another's keys. The file comes into being with the first write, not with a read.
 * The last test forks two writers onto one file and lets the parent read the merged result.
 */
#include "platform/foundation/user_defaults.h"

#include "platform/foundation/paths.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mensaro::foundation {
namespace {

using testing::TempDir;

class UserDefaultsTest : public ::testing::Test {
 protected:
  // Declared before defaults because members are built in order and the store's path comes from
  // dir. Destruction runs the other way, so the store is gone before its folder is deleted.
  TempDir dir;
  UserDefaults defaults = UserDefaults::atFile(dir / "Preferences.sqlite");
};

TEST_F(UserDefaultsTest, EveryTypeSurvivesTheRoundTrip) {
  // The edges matter here: the explicit length 10 keeps the text after the nul byte, which a plain
  // literal would lose, and the containers cover nesting, an empty array and an empty key.
  const DefaultsValue values[] = {
      DefaultsValue("\nweek;plan#SEMICOLON#"),
      DefaultsValue(std::string("nul\0inside", 10)),
      DefaultsValue(""),
      DefaultsValue(42),
      DefaultsValue(std::numeric_limits<long long>::min()),
      DefaultsValue(true),
      DefaultsValue(false),
      DefaultsValue(2.5),
      DefaultsValue(DefaultsData{{0, 1, 255}}),
      DefaultsValue(DefaultsArray{"a", 1, true, 0.5, DefaultsData{{7}}, DefaultsArray{}}),
      DefaultsValue(DefaultsDictionary{
          {"nested", DefaultsDictionary{{"x", DefaultsArray{"y"}}}}, {"n", -3}, {"", false}}),
  };
  // One key serves all values, so each pass also replaces a value that may have had another type.
  for (const DefaultsValue& value : values) {
    ASSERT_TRUE(defaults.set("key", value).ok);
    EXPECT_EQ(defaults.object("key"), value);
    EXPECT_EQ(defaults.lastError(), "");
  }
}

TEST_F(UserDefaultsTest, TypedReadings) {
  ASSERT_TRUE(defaults.set("text", "7").ok);
  ASSERT_TRUE(defaults.set("number", 7).ok);
  ASSERT_TRUE(defaults.set("flag", true).ok);
  EXPECT_EQ(defaults.string("text"), "7");
  EXPECT_EQ(defaults.string("number"), std::nullopt);  // only text is text
  // Text holding a whole number converts to an integer, although the number 7 above does not
  // convert to text.
  EXPECT_EQ(defaults.integer("text"), 7);
  EXPECT_EQ(defaults.integer("flag"), 1);
  EXPECT_TRUE(defaults.boolean("flag"));
  EXPECT_TRUE(defaults.boolean("number"));
  EXPECT_FALSE(defaults.boolean("missing"));
  EXPECT_EQ(defaults.integer("missing"), std::nullopt);
  EXPECT_TRUE(defaults.hasValue("text"));
  EXPECT_FALSE(defaults.hasValue("missing"));
  EXPECT_TRUE(defaults.object("number")->integerValue().has_value());
}

TEST(DefaultsValueTest, IntegerAndBooleanReadings) {
  struct Case {
    DefaultsValue value;
    std::optional<long long> integer;
    bool boolean;
  };
  // NaN must read as false although NaN != 0 is true in C++, so a plain comparison with zero would
  // give the wrong answer.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Doubles are cut toward zero (-2.9 gives -2); one out of range, such as 1e300, has no integer
  // but still counts as true. Text must be a number from start to end, so "12abc", " 1" and a
  // number of twenty digits give none. Text is not judged by its number when read as a boolean:
  // "-12" and "+3" are false, while "1", "TRUE" and "yes" are true.
  const Case cases[] = {
      {DefaultsValue(5), 5, true},
      {DefaultsValue(0), 0, false},
      {DefaultsValue(true), 1, true},
      {DefaultsValue(false), 0, false},
      {DefaultsValue(-2.9), -2, true},
      {DefaultsValue(0.0), 0, false},
      {DefaultsValue(1e300), std::nullopt, true},
      {DefaultsValue(nan), std::nullopt, false},
      {DefaultsValue("-12"), -12, false},
      {DefaultsValue("+3"), 3, false},
      {DefaultsValue("1"), 1, true},
      {DefaultsValue("TRUE"), std::nullopt, true},
      {DefaultsValue("yes"), std::nullopt, true},
      {DefaultsValue("no"), std::nullopt, false},
      {DefaultsValue("12abc"), std::nullopt, false},
      {DefaultsValue(" 1"), std::nullopt, false},
      {DefaultsValue("99999999999999999999"), std::nullopt, false},
      {DefaultsValue(""), std::nullopt, false},
      {DefaultsValue(DefaultsData{{1}}), std::nullopt, false},
      {DefaultsValue(DefaultsArray{1}), std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.integerValue(), c.integer);
    EXPECT_EQ(c.value.boolValue(), c.boolean);
  }
}

TEST_F(UserDefaultsTest, RemoveAndDictionaryRepresentation) {
  EXPECT_EQ(defaults.dictionaryRepresentation(), DefaultsDictionary{});  // no file yet
  EXPECT_FALSE(std::filesystem::exists(defaults.file()));                // reads create nothing
  ASSERT_TRUE(defaults.set("a", 1).ok);
  ASSERT_TRUE(defaults.set("b", "two").ok);
  ASSERT_TRUE(defaults.set("a", "one").ok);  // replaces, type and all
  EXPECT_EQ(defaults.dictionaryRepresentation(),
            (DefaultsDictionary{{"a", "one"}, {"b", "two"}}));
  ASSERT_TRUE(defaults.remove("a").ok);
  // Removing a key that is not there counts as success, so callers need not look first.
  ASSERT_TRUE(defaults.remove("never there").ok);
  EXPECT_FALSE(defaults.hasValue("a"));
  EXPECT_EQ(defaults.dictionaryRepresentation(), (DefaultsDictionary{{"b", "two"}}));
  ASSERT_TRUE(defaults.removeAll().ok);
  EXPECT_EQ(defaults.dictionaryRepresentation(), DefaultsDictionary{});
}

TEST_F(UserDefaultsTest, DatabaseFileIsPrivate) {
  ::umask(022);
  // This write creates the file. A umask of 022 alone would leave a file opened with 0666 at 0644,
  // readable by everyone, so the 0600 below has to come from the store.
  ASSERT_TRUE(defaults.set("k", 1).ok);
  struct stat st {};
  ASSERT_EQ(::stat(defaults.file().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, SuitesLiveUnderTheRoot) {
  // Set before the suites are opened, so that their paths resolve inside the temporary folder and
  // not in a real home.
  testing::ScopedEnv home("MENSARO_HOME", (dir / "root").c_str());
  ASSERT_TRUE(UserDefaults::suite(kAppGroup).set("FirstDayOfWeekSetting", 1).ok);
  ASSERT_TRUE(UserDefaults::standard().set("databaseTimestamp", 1704276000).ok);
  EXPECT_TRUE(std::filesystem::exists(dir / "root" / "groups" / kAppGroup / "Preferences.sqlite"));
  // Reading through the path shows that standard() and paths::standardDefaultsFile() agree on the
  // place.
  EXPECT_EQ(UserDefaults::atFile(paths::standardDefaultsFile(kAppBundleId)).integer("databaseTimestamp"),
            1704276000);
  EXPECT_FALSE(UserDefaults::standard().hasValue("FirstDayOfWeekSetting"));
}

// A suite that cannot be read answers "no value", says why, refuses writes and
// leaves the file as it was.
TEST_F(UserDefaultsTest, CorruptOrUnreadableDatabaseIsAClearErrorWithoutCrash) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  // The second case has the right opening text but only 15 + 50 = 65 bytes, less than the 100
  // bytes of an SQLite header.
  const Case cases[] = {
      {"garbage", [](const auto& f) { std::ofstream(f) << std::string(8192, 'g'); }},
      {"truncated header",
       [](const auto& f) { std::ofstream(f) << "SQLite format 3" << std::string(50, '\0'); }},
      {"a folder", [](const auto& f) { std::filesystem::create_directory(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir place;
    const auto file = place / "Preferences.sqlite";
    c.make(file);
    const auto sizeBefore = std::filesystem::is_regular_file(file) ? std::filesystem::file_size(file) : 0;
    UserDefaults broken = UserDefaults::atFile(file);
    EXPECT_EQ(broken.object("key"), std::nullopt);
    EXPECT_NE(broken.lastError(), "");
    EXPECT_NE(broken.lastError().find(file.string()), std::string::npos) << broken.lastError();
    // No value at all, unlike a file that does not exist yet, which gives an empty dictionary.
    EXPECT_EQ(broken.dictionaryRepresentation(), std::nullopt);
    EXPECT_NE(broken.lastError(), "");
    Status status = broken.set("key", 1);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message, "");
    EXPECT_FALSE(broken.remove("key").ok);
    // A folder has no size to compare; for files, an equal size shows that the refused set and
    // remove added or cut nothing.
    if (std::filesystem::is_regular_file(file)) {
      EXPECT_EQ(std::filesystem::file_size(file), sizeBefore);
    }
  }
}

TEST_F(UserDefaultsTest, LastErrorClearsAfterAGoodRead) {
  ASSERT_TRUE(defaults.set("k", 1).ok);
  UserDefaults broken = UserDefaults::atFile(dir / "garbage.sqlite");
  std::ofstream(dir / "garbage.sqlite") << std::string(4096, 'x');
  EXPECT_FALSE(broken.hasValue("k"));
  EXPECT_NE(broken.lastError(), "");
  EXPECT_TRUE(defaults.hasValue("k"));
  // The failure of the other store must not show up here.
  EXPECT_EQ(defaults.lastError(), "");
}

// Two processes write different keys of one suite at the same time; every
// write of both must be there afterwards.
TEST_F(UserDefaultsTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kKeys = 150;
  // The pipe is the starting signal: read returns 0 only once every write end is closed. Each
  // child therefore closes its own copy first, or it would wait for itself forever.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // A child reports through its exit code, since failures recorded in its copy of the test
    // framework never reach the parent. It leaves with _exit so that the fixture's destructor does
    // not delete the folder the others still use.
    if (pid == 0) {
      ::close(start[1]);
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(3);  // waits for the pipe to close
      int failures = 0;
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "p" + std::to_string(child) + "." + std::to_string(i);
        if (!defaults.set(key, DefaultsValue(static_cast<long long>(i))).ok) ++failures;
        if (!defaults.set("shared-" + std::to_string(child), key).ok) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children[child] = pid;
  }
  ::close(start[0]);
  ::close(start[1]);  // both start now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto all = defaults.dictionaryRepresentation();
  ASSERT_TRUE(all.has_value()) << defaults.lastError();
  // 150 keys from each child and one "shared-" key each: 2 * 150 + 2 = 302.
  EXPECT_EQ(all->size(), 2u * kKeys + 2);
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kKeys; ++i) {
      EXPECT_EQ(defaults.integer("p" + std::to_string(child) + "." + std::to_string(i)), i);
    }
    EXPECT_EQ(defaults.string("shared-" + std::to_string(child)),
              "p" + std::to_string(child) + "." + std::to_string(kKeys - 1));
  }
}

}  // namespace
}  // namespace mensaro::foundation
