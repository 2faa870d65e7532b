// The behaviour every backend of the cloud tree must show, run against the
// embedded SQLite file and, when MENSARO_TEST_PG_URL names a server, against
// PostgreSQL.

#include "platform/cloud/cloud_database.h"
#include "platform/cloud/key_validation.h"
#include "tests/platform/cloud/cloud_test_support.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program; it is handed to posix_spawn so
// that the writer process inherits the test's environment.
extern char** environ;

namespace mensaro::cloud {
namespace {

using testing::BackendKind;
using testing::Probe;
using testing::readNow;
using testing::removeNow;
using testing::setNow;
using Map = CloudValue::Map;

// Runs each test once per backend kind, with a location and a connection of its own. Tests count
// on an empty tree at the start: BadKeysNeverAddressAnotherPlace, for one, expects the root not to
// exist at its end.
class CloudContractTest : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override {
    if (GetParam() == BackendKind::server && testing::serverUrl().empty()) {
      // A skip in SetUp keeps the test body from running, but TearDown still runs; its resets then
      // meet null pointers and do nothing.
      GTEST_SKIP() << "MENSARO_TEST_PG_URL is not set: no PostgreSQL server to test against";
    }
    place_ = std::make_unique<testing::TestLocation>(GetParam());
    database_ = place_->open();
    ASSERT_TRUE(database_);
    root_ = database_->reference();
  }
  void TearDown() override {
    // The database closes before its location goes; the other order would take the storage away
    // under an open connection.
    database_.reset();
    place_.reset();
  }

  std::unique_ptr<testing::TestLocation> place_;
  std::unique_ptr<CloudDatabase> database_;
  // Empty until SetUp has opened the database, so root() may be called only after that. A test
  // that reopens the database must assign it anew.
  std::optional<CloudRef> root_;
  CloudRef root() const { return *root_; }
};

TEST_P(CloudContractTest, ValuesRoundTripAndMissingPlacesReadAsNull) {
  struct Case {
    const char* key;
    CloudValue value;
  };
  // The negative number is -(2^53 + 1), which a double cannot represent: a backend that passed
  // integers through one would return -9007199254740992. The empty text must read back as an
  // existing value, unlike a missing place.
  const Case cases[] = {
      {"text", "Pasta; with #SEMICOLON# and ünïcödé"},
      {"empty_text", ""},
      {"number", std::int64_t{1700000000}},
      {"negative", std::int64_t{-9007199254740993}},
      {"record", Map{{"type", "plan"}, {"timestamp", 42}, {"nested", Map{{"a", "b"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(setNow(root().child("values").child(c.key), c.value), std::nullopt);
    auto read = readNow(root().child("values").child(c.key));
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.value, c.value);
  }
  // A missing place is no error: the read succeeds, exists is false and the value is null.
  auto missing = readNow(root().child("nothing").child("here"));
  ASSERT_FALSE(missing.error);
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.value, CloudValue());
}

TEST_P(CloudContractTest, WritesReplaceWholeSubtreesAndLeaveSiblingsAlone) {
  CloudRef a = root().child("a");
  // Siblings whose names extend "a" byte-wise, before and after "/" in byte order.
  for (const char* sibling : {"a!", "a-", "a0", "ab", "a~"}) {
    // In byte order "-" (0x2D) comes before "/" (0x2F) and "0" (0x30) directly after it. A subtree
    // write that picked its rows by a bare prefix, or by a range one byte too wide, would take in
    // one of these siblings.
    ASSERT_EQ(setNow(root().child(sibling), sibling), std::nullopt);
  }
  ASSERT_EQ(setNow(a, Map{{"x", 1}, {"y", Map{{"z", "deep"}}}}), std::nullopt);
  // The text must replace the whole map below y, so z may not survive next to it.
  ASSERT_EQ(setNow(a.child("y"), "flat"), std::nullopt);
  EXPECT_EQ(readNow(a).value, CloudValue(Map{{"x", 1}, {"y", "flat"}}));

  // Writing below a text turns it into a map.
  ASSERT_EQ(setNow(a.child("y").child("q"), 5), std::nullopt);
  EXPECT_EQ(readNow(a).value, CloudValue(Map{{"x", 1}, {"y", Map{{"q", 5}}}}));

  // An empty map (or one of only nulls) stores nothing.
  ASSERT_EQ(setNow(a.child("y"), Map{{"gone", CloudValue()}}), std::nullopt);
  // y is gone altogether and does not remain as an empty map.
  EXPECT_EQ(readNow(a).value, CloudValue(Map{{"x", 1}}));

  ASSERT_EQ(removeNow(a.child("x")), std::nullopt);
  // x was the last child, so removing it makes a itself disappear: a place exists only while
  // something is stored at or below it.
  EXPECT_FALSE(readNow(a).exists);

  ASSERT_EQ(setNow(a, Map{{"x", 1}}), std::nullopt);
  ASSERT_EQ(removeNow(a), std::nullopt);
  Map expected;
  // Each sibling was stored with its own name as value, so the whole root can be compared to show
  // that none of the writes to a touched them.
  for (const char* sibling : {"a!", "a-", "a0", "ab", "a~"}) expected[sibling] = sibling;
  EXPECT_EQ(readNow(root()).value, CloudValue(expected));

  // The root itself can be replaced and emptied.
  ASSERT_EQ(setNow(root(), Map{{"only", "this"}}), std::nullopt);
  EXPECT_EQ(readNow(root()).value, CloudValue(Map{{"only", "this"}}));
  ASSERT_EQ(removeNow(root()), std::nullopt);
  EXPECT_FALSE(readNow(root()).exists);
}

TEST_P(CloudContractTest, BadKeysNeverAddressAnotherPlace) {
  // Covers the empty key, the path separator, reserved punctuation, control characters and a lone
  // byte that is not valid UTF-8.
  const char* badKeys[] = {"", "a/b", "a.b", "a#b", "a$b", "a[b", "a]b", "a\nb", "a\x7f", "\xff"};
  for (const char* bad : badKeys) {
    SCOPED_TRACE(bad);
    CloudRef ref = root().child("p").child(bad);
    EXPECT_FALSE(ref.isValid());
    auto read = readNow(ref);
    EXPECT_TRUE(read.error);
    // A refused read carries no value at all, whereas a missing place yields a null value without
    // an error.
    EXPECT_FALSE(read.value);
    EXPECT_TRUE(setNow(ref, "x"));
    EXPECT_TRUE(removeNow(ref));
    EXPECT_TRUE(setNow(ref.child("below"), "x"));  // a bad key stays bad further down

    auto observer = Probe::make();
    ref.observeValue(observer->handler());
    // Observing has no return value to check, so the refusal must arrive through the handler.
    EXPECT_TRUE(observer->waitForError());

    // Values carrying a bad key are refused whole.
    EXPECT_TRUE(setNow(root().child("p"), Map{{"fine", "1"}, {bad, "2"}}));
  }
  // The explicit length of 10 (3 + 1 + 6) keeps the part after the zero byte; built from the bare
  // literal, the string would end at "nul" and be valid.
  EXPECT_TRUE(setNow(root().child("p"), std::string("nul\0inside", 10)));
  // Nothing was written anywhere.
  auto all = readNow(root());
  ASSERT_FALSE(all.error);
  EXPECT_FALSE(all.exists);
}

TEST_P(CloudContractTest, FireAndForgetWritesApplyInIssueOrder) {
  CloudRef counter = root().child("counter");
  auto observer = Probe::make();
  counter.observeValue(observer->handler());
  for (int i = 0; i < 300; ++i) {
    // Removes at 25, 75, 125 and so on up to 275. The last step, 299, is a write, so the final
    // value is known.
    if (i % 50 == 25) {
      counter.removeValue();
    } else {
      counter.setValue(i);
    }
  }
  database_->flush();
  EXPECT_EQ(readNow(counter).value, CloudValue(299));
  ASSERT_TRUE(observer->waitForValue(299));
  // What the observer saw never went backwards.
  std::int64_t last = -1;
  // The observer need not see every value, so only the order is checked: the integers it got must
  // rise strictly. Nulls from the removals are passed over, and last starts at -1 so that 0 counts
  // as a rise.
  for (const auto& v : observer->values()) {
    if (const auto* n = v.integer()) {
      EXPECT_GT(*n, last);
      last = *n;
    }
  }
}

TEST_P(CloudContractTest, ObserversSeeCurrentValueThenOnlyRealChanges) {
  CloudRef backup = root().child("backups").child("u1");
  CloudRef timestamp = backup.child("timestamp");
  auto observer = Probe::make();
  timestamp.observeValue(observer->handler());
  ASSERT_TRUE(observer->waitForCount(1));
  // The first call comes without any write and reports the missing place as null.
  EXPECT_EQ(observer->values()[0], CloudValue());

  timestamp.setValue(100);
  // Waiting after each real change, before the next one is written, keeps successive values from
  // running together, so the full list can be compared at the end.
  ASSERT_TRUE(observer->waitForValue(100));
  timestamp.setValue(100);                                             // same value: no call
  root().child("backups").child("u2").child("timestamp").setValue(7);  // elsewhere: no call
  backup.child("data").setValue("store");                              // a sibling: no call
  backup.setValue(Map{{"timestamp", 200}, {"data", "store"}});         // written from above
  ASSERT_TRUE(observer->waitForValue(200));
  // Replaces all of backups, so u2 and u1's data vanish too, but the observer of the timestamp
  // hears only of 300.
  root().child("backups").setValue(Map{{"u1", Map{{"timestamp", 300}}}});
  ASSERT_TRUE(observer->waitForValue(300));
  timestamp.removeValue();
  ASSERT_TRUE(observer->waitForValue(CloudValue()));
  // The complete list is what proves the silent writes silent: an extra call for the second 100,
  // for u2 or for data would show up as an additional entry.
  EXPECT_EQ(observer->values(),
            (std::vector<CloudValue>{CloudValue(), 100, 200, 300, CloudValue()}));
  EXPECT_TRUE(observer->errors().empty());
}

TEST_P(CloudContractTest, AnObserverAboveSeesWritesBelowIt) {
  CloudRef inbox = root().child("messages").child("u1");
  auto observer = Probe::make();
  inbox.observeValue(observer->handler());
  ASSERT_TRUE(observer->waitForCount(1));
  CloudRef record = inbox.childWithPushId();
  record.setValue(Map{{"type", "plan"}, {"user_from", "u2"}});
  // The observer gets the whole value of the inbox, keyed by the record's push id, and not just
  // the part that changed.
  ASSERT_TRUE(observer->waitForValue(Map{{record.key(), Map{{"type", "plan"}, {"user_from", "u2"}}}}));
  record.child("type").setValue("shopping");
  ASSERT_TRUE(
      observer->waitForValue(Map{{record.key(), Map{{"type", "shopping"}, {"user_from", "u2"}}}}));
}

TEST_P(CloudContractTest, RemovedObserversHearNothingMore) {
  CloudRef place = root().child("place");
  auto removed = Probe::make();
  auto second = Probe::make();
  auto witness = Probe::make();
  place.observeValue(removed->handler());
  place.observeValue(second->handler());
  // Silence cannot be waited for. This observer on the root marks the moment when the write has
  // been noticed; only then are the other two counted.
  root().observeValue(witness->handler());
  ASSERT_TRUE(removed->waitForCount(1));
  ASSERT_TRUE(second->waitForCount(1));
  ASSERT_TRUE(witness->waitForCount(1));

  // One call drops both observers of this place, while the one on the root above it stays and
  // still hears of the write.
  place.removeAllObservers();
  place.setValue("after");
  ASSERT_TRUE(witness->waitForValue(Map{{"place", "after"}}));
  EXPECT_EQ(removed->values().size(), 1u);
  EXPECT_EQ(second->values().size(), 1u);
}

TEST_P(CloudContractTest, PushIdsKeepAnInboxInCreationOrder) {
  CloudRef inbox = root().child("messages").child("u1");
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) {
    CloudRef record = inbox.childWithPushId();
    // The key is known before anything is written, so the creation order can be recorded on this
    // side.
    keys.push_back(record.key());
    record.setValue(Map{{"n", i}, {"user_from", "u2"}});
  }
  auto read = readNow(inbox);
  ASSERT_FALSE(read.error);
  const Map* records = read.value->map();
  ASSERT_TRUE(records);
  // Has to stop the test on a mismatch, because the loop below advances through keys once per
  // record and more than 1000 records would run past its end.
  ASSERT_EQ(records->size(), 1000u);
  int n = 0;
  auto key = keys.begin();
  for (const auto& [k, record] : *records) {
    // The map is walked in key order, so a match with the creation order means that each later
    // push id sorts after the earlier ones, even for ids made in quick succession.
    EXPECT_EQ(k, *key++);
    EXPECT_EQ(*record.find("n"), CloudValue(n++));
  }
}

TEST_P(CloudContractTest, LargeTextsRoundTrip) {
  std::string text(1 << 20, 'x');
  // Breaks up the run of x at every 97th place, for example with "t" at 97 (97 % 26 = 19), so that
  // lost or shifted pieces would show and not only a wrong length.
  for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
  // A quote and a backslash need escaping in many text formats, so they must come back unchanged
  // too.
  text[5] = '"';
  text[6] = '\\';
  ASSERT_EQ(setNow(root().child("big"), text), std::nullopt);
  EXPECT_EQ(readNow(root().child("big")).value, CloudValue(text));
}

// A reader can take the small fields of every record and leave the large one
// out; only child / key and what lies below it goes, whatever the neighbours'
// names (byte-wise just before or after it) or characters.
TEST_P(CloudContractTest, ReadsCanLeaveOutOneKeyOfEveryChild) {
  CloudRef inbox = root().child("messages").child("ü1");
  const CloudValue full = Map{
      {"k1", Map{{"message", std::string(200000, 'm')}, {"type", "FULL"}, {"timestamp", 5}}},
      {"kü", Map{{"message", "small"}, {"message!", "a"}, {"message-", "b"}, {"message0", "c"},
                 {"messages", "d"}, {"messag", "e"}, {"note", Map{{"message", "deeper"}}}}},
      {"k3", Map{{"message", Map{{"part", "x"}, {"more", Map{{"y", 1}}}}}, {"type", "T"}}},
      {"k4", Map{{"message", "only"}}},
      {"message", Map{{"message", "gone"}, {"kept", 1}}},
      {"leaf", "text child"},
  };
  ASSERT_EQ(setNow(inbox, full), std::nullopt);
  // The key is left out exactly one level below each child. So the child that is itself named
  // "message" stays and loses only its own "message", and note/message, one level deeper, is kept.
  // k4 disappears because a map with nothing in it does not exist.
  const CloudValue expected = Map{
      {"k1", Map{{"type", "FULL"}, {"timestamp", 5}}},
      {"kü", Map{{"message!", "a"}, {"message-", "b"}, {"message0", "c"}, {"messages", "d"},
                 {"messag", "e"}, {"note", Map{{"message", "deeper"}}}}},
      {"k3", Map{{"type", "T"}}},  // k4 held nothing else
      {"message", Map{{"kept", 1}}},
      {"leaf", "text child"},
  };
  auto read = readNow(inbox, {.omitChildKey = "message"});
  ASSERT_FALSE(read.error) << *read.error;
  EXPECT_EQ(read.value, expected);
  // Without the option, and on a place that is a text, everything is read.
  EXPECT_EQ(readNow(inbox).value, full);
  EXPECT_EQ(readNow(inbox.child("leaf"), {.omitChildKey = "message"}).value, CloudValue("text child"));
  // The name of the place being read plays no part: the large text is still returned when it is
  // asked for directly.
  EXPECT_EQ(readNow(inbox.child("k1").child("message"), {.omitChildKey = "message"}).value,
            CloudValue(std::string(200000, 'm')));
  EXPECT_FALSE(readNow(root().child("nothing"), {.omitChildKey = "message"}).exists);
  // A key that could name another place is refused.
  for (const char* bad : {"", "a/b", "message/x", "a.b"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(readNow(inbox, {.omitChildKey = bad}).error);
  }
}

TEST_P(CloudContractTest, AnotherConnectionsWritesReachObservers) {
  // A second, separate connection to the same storage; the observer hangs on the first one.
  auto other = place_->open();
  auto observer = Probe::make();
  root().child("shared").observeValue(observer->handler());
  ASSERT_TRUE(observer->waitForCount(1));
  for (int i = 1; i <= 3; ++i) {
    other->reference().child("shared").setValue(i);
    // Waits for each value before writing the next, so notice of the other connection's writes
    // must arrive three times, not just once.
    ASSERT_TRUE(observer->waitForValue(i));
  }
}

TEST_P(CloudContractTest, ClosingAppliesTheWritesAlreadyIssued) {
  for (int i = 0; i < 100; ++i) root().child("n").setValue(i);
  // Closes with no flush and no wait, so writes may still be pending; the last one, 99, must be
  // there after reopening.
  database_.reset();
  database_ = place_->open();
  // The old root belongs to the closed database and would only report errors, as the next test
  // shows.
  root_ = database_->reference();
  EXPECT_EQ(readNow(root().child("n")).value, CloudValue(99));
}

TEST_P(CloudContractTest, RefsOfAClosedDatabaseReportErrors) {
  CloudRef ref = root().child("x");
  database_.reset();
  // The reference outlives its database here; using it must end in an error and not in a hang or a
  // crash.
  EXPECT_TRUE(readNow(ref).error);
  EXPECT_TRUE(setNow(ref, "lost"));
}

// Two processes on one machine exchange inbox records and observe a backup
// timestamp through the shared tree.
TEST_P(CloudContractTest, AnotherProcessesInboxRecordsAndTimestampAreObserved) {
  CloudRef inbox = root().child("messages").child("u1");
  CloudRef timestamp = root().child("backups").child("u1").child("timestamp");
  auto inboxObserver = Probe::make();
  auto timestampObserver = Probe::make();
  inbox.observeValue(inboxObserver->handler());
  timestamp.observeValue(timestampObserver->handler());
  ASSERT_TRUE(inboxObserver->waitForCount(1));
  ASSERT_TRUE(timestampObserver->waitForCount(1));

  const auto& location = place_->location();
  // The arguments go by position, so an empty schema is passed as "-". They name the user whose
  // inbox and backup are observed above, the 5 records and the timestamp awaited below.
  std::vector<std::string> args = {MENSARO_CLOUD_WRITER, location.url,
                                   location.schema.empty() ? "-" : location.schema, "u1", "5",
                                   "1712345678"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and stay
  // unchanged until the spawn. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child;
  // posix_spawn returns the error number itself, 0 for success, and does not search PATH, so the
  // first argument must be the program's path.
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status is meaningful only after a normal exit, so a writer killed by a signal must
  // stop the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_TRUE(timestampObserver->waitForValue(1712345678));
  // The records may arrive over several calls, so this looks at the latest value until it holds
  // all 5. The first value, for the still missing inbox, is null and has no map.
  ASSERT_TRUE(inboxObserver->waitFor([](const auto& values, const auto&) {
    const Map* records = values.empty() ? nullptr : values.back().map();
    return records && records->size() == 5;
  }));
  // Keeps its own copy, because records refers into it and must stay valid through the loop.
  const CloudValue last = inboxObserver->values().back();
  const Map& records = *last.map();
  int n = 0;
  for (const auto& [key, record] : records) {
    EXPECT_EQ(key.size(), 20u);
    // The messages must count up from "record 0" to "record 4" in key order, so push ids made in
    // another process keep the creation order as well.
    EXPECT_EQ(*record.find("message"), CloudValue("record " + std::to_string(n++)));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CloudContractTest,
                         ::testing::Values(BackendKind::embedded, BackendKind::server),
                         [](const auto& info) {
                           // The name becomes the last part of the test's name, where GoogleTest
                           // accepts only unique names of letters, digits and underscores.
                           return info.param == BackendKind::embedded ? "Embedded" : "Server";
                         });

}  // namespace
}  // namespace mensaro::cloud
