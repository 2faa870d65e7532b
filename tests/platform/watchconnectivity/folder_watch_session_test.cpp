/*
 * Runs a watch session against a real folder under a temporary root, and checks both what its
 * calls return and which files they leave. Pairing comes first in most tests, since an unpaired
 * session refuses to send; after that a context replaces the previous one, while user info
 * transfers line up as files in a queue. Delegate calls go through the manual dispatcher and
 * arrive when a test drains it. Faults are brought about by marker files, stray files and an
 * injector that fails a chosen file step.
 */
#include "platform/watchconnectivity/folder_watch_session.h"

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mensaro::watchconnectivity {
namespace {

namespace fs = std::filesystem;
using dispatch::ManualDispatcher;

// Records what the session tells its delegate.
struct RecordingDelegate : WatchSessionDelegate {
  // The second part is the error's text, or nullopt when the activation came without an error.
  std::vector<std::pair<ActivationState, std::optional<std::string>>> activations;
  int watchStateChanges = 0;

  void activationDidComplete(WatchSession&, ActivationState state,
                             const std::optional<SessionError>& error) override {
    activations.emplace_back(state, error ? std::optional(error->localizedDescription) : std::nullopt);
  }
  void sessionDidBecomeInactive(WatchSession&) override {}
  void sessionDidDeactivate(WatchSession&) override {}
  void sessionWatchStateDidChange(WatchSession&) override { ++watchStateChanges; }
  void didReceiveApplicationContext(WatchSession&, const ReceivedDictionary&) override {}
  void didReceiveUserInfo(WatchSession&, const ReceivedDictionary&) override {}
  void didReceiveMessage(WatchSession&, const ReceivedDictionary&) override {}
};

class FolderWatchSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id together keep runs that overlap apart. The folder is cleared before
    // use, because a process id can come round again after a run that ended without its TearDown.
    root = fs::temp_directory_path() /
           (std::string("watch-session-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    ::setenv("MENSARO_HOME", root.c_str(), 1);
    // The same folder that a session made without an argument uses, since MENSARO_HOME points at
    // root.
    dir = root / "watch";
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before its own reset, so the injector is cleared here as well;
    // otherwise its fault would reach the tests that follow.
    foundation::setFileFaultInjector({});
    fs::remove_all(root);
  }

  std::string read(const fs::path& file) {
    std::string text;
    EXPECT_TRUE(foundation::readFile(file, text).ok) << file;
    return text;
  }
  // The ASSERT leaves this helper but not the test that called it: a failed write is recorded and
  // the test goes on.
  void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(foundation::writeFileAtomically(file, text).ok);
  }
  // A transfer that cannot be read counts as a test failure and is left out, so the result can be
  // shorter than the queue. BadFilesAreReportedNotFatal therefore reads the queue directly.
  std::vector<Payload> queuedPayloads(const FolderWatchSession& s) {
    std::vector<Payload> out;
    for (const auto& t : s.queuedUserInfo()) {
      EXPECT_TRUE(t.payload) << t.fileName << ": " << t.problem;
      if (t.payload) out.push_back(*t.payload);
    }
    return out;
  }

  // Set up with the fixture object, which gtest makes anew for each test, so the dispatcher is in
  // place before a test body creates its session.
  ManualDispatcher& clock = ManualDispatcher::install();
  fs::path root;
  fs::path dir;
};

TEST_F(FolderWatchSessionTest, WithoutAPairedWatchNothingIsSupportedOrWritten) {
  FolderWatchSession session(dir);
  EXPECT_FALSE(session.isSupported());
  EXPECT_FALSE(session.isWatchAppInstalled());
  // Both calls return an optional error, so true means refused. This is the reverse of Status,
  // where true means success.
  EXPECT_TRUE(session.updateApplicationContext({{"data", "a"}}));
  EXPECT_TRUE(session.transferUserInfo({{"data", "a"}}));
  EXPECT_FALSE(fs::exists(dir / kApplicationContextFile));
  EXPECT_TRUE(session.queuedUserInfo().empty());
}

TEST_F(FolderWatchSessionTest, DefaultFolderFollowsTheRoot) {
  // Made after SetUp has set MENSARO_HOME, which decides where the default folder lies.
  FolderWatchSession session;
  ASSERT_TRUE(session.pair().ok);
  EXPECT_TRUE(fs::exists(root / "watch" / kPairedFile));
  EXPECT_TRUE(session.isSupported());
  ASSERT_TRUE(session.unpair().ok);
  EXPECT_FALSE(session.isSupported());
  EXPECT_TRUE(session.unpair().ok);  // already unpaired
}

TEST_F(FolderWatchSessionTest, ApplicationContextIsReplacedWhole) {
  FolderWatchSession session(dir);
  ASSERT_TRUE(session.pair().ok);
  EXPECT_FALSE(session.updateApplicationContext({{"data", "milk\n"}, {"fridge", "eggs;;;\n"}}));
  EXPECT_FALSE(session.updateApplicationContext({{"data", "bread\n"}}));
  std::optional<Payload> context;
  ASSERT_TRUE(session.readApplicationContext(context).ok);
  // The second context had no "fridge", and the one from the first must be gone: contexts are not
  // merged.
  EXPECT_EQ(context, (Payload{{"data", "bread\n"}}));
}

TEST_F(FolderWatchSessionTest, RefusedContextLeavesTheOldOneAndSaysWhy) {
  FolderWatchSession session(dir);
  ASSERT_TRUE(session.pair().ok);
  ASSERT_FALSE(session.updateApplicationContext({{"data", "old"}}));
  // The file's presence is what counts; its content is empty.
  put(dir / kRefuseContextFile, "");
  auto error = session.updateApplicationContext({{"data", "new"}});
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->localizedDescription.empty());
  std::optional<Payload> context;
  ASSERT_TRUE(session.readApplicationContext(context).ok);
  EXPECT_EQ(context, (Payload{{"data", "old"}}));
}

TEST_F(FolderWatchSessionTest, FailedContextWriteIsAnErrorAndKeepsTheOldFile) {
  FolderWatchSession session(dir);
  ASSERT_TRUE(session.pair().ok);
  ASSERT_FALSE(session.updateApplicationContext({{"data", "old"}}));
  // The returned number is the error the step fails with, and 0 lets the step go ahead. Here
  // syncing fails as on a full disk, so the old context must still be in place and no transfer may
  // show up in the queue.
  foundation::setFileFaultInjector([](foundation::FileStep step, const fs::path&) {
    return step == foundation::FileStep::sync ? ENOSPC : 0;
  });
  EXPECT_TRUE(session.updateApplicationContext({{"data", "new"}}));
  EXPECT_TRUE(session.transferUserInfo({{"data", "new"}}));
  // Lifted before reading, so that the fault touches nothing but the two sends.
  foundation::setFileFaultInjector({});
  std::optional<Payload> context;
  ASSERT_TRUE(session.readApplicationContext(context).ok);
  EXPECT_EQ(context, (Payload{{"data", "old"}}));
  EXPECT_TRUE(session.queuedUserInfo().empty());
  // No temporary file is left behind in the queue.
  std::error_code ec;
  // With the error code given, a folder that does not exist yields an empty range instead of an
  // exception, and the loop then has nothing to report.
  for (const auto& entry : fs::directory_iterator(dir / kUserInfoDirectory, ec)) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

TEST_F(FolderWatchSessionTest, UserInfoQueuesInSendingOrderWithSortableNames) {
  FolderWatchSession session(dir);
  ASSERT_TRUE(session.pair().ok);
  std::vector<Payload> sent;
  // Twelve transfers take the count past one digit. Without leading zeros the names would sort as
  // 1, 10, 11, 2, and the comparison with the sorted names below would fail.
  for (int i = 0; i < 12; ++i) {
    sent.push_back({{"data", "list " + std::to_string(i)}, {"fridge", ""}});
    ASSERT_FALSE(session.transferUserInfo(sent.back()));
    clock.setNow(clock.now() - std::chrono::seconds(1));  // a clock stepping back changes nothing
  }
  EXPECT_EQ(queuedPayloads(session), sent);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / kUserInfoDirectory)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names.size(), sent.size());  // nothing else in the folder
  std::sort(names.begin(), names.end());
  std::vector<std::string> listed;
  for (const auto& t : session.queuedUserInfo()) listed.push_back(t.fileName);
  // The queue must be listed in plain name order, which the check above has shown to be the
  // sending order too.
  EXPECT_EQ(listed, names);
}

// A second process that numbered its transfers before the first one sent more
// must not overwrite the first one's files.
TEST_F(FolderWatchSessionTest, TwoSendersOnOneFolderNeverOverwriteEachOther) {
  FolderWatchSession first(dir);
  FolderWatchSession second(dir);
  ASSERT_TRUE(first.pair().ok);
  ASSERT_FALSE(first.transferUserInfo({{"data", "a1"}}));
  ASSERT_FALSE(second.transferUserInfo({{"data", "b1"}}));  // second scans: after a1
  ASSERT_FALSE(first.transferUserInfo({{"data", "a2"}}));   // first's count is stale
  ASSERT_FALSE(second.transferUserInfo({{"data", "b2"}}));
  // Reading through the first session is enough, because the queue is listed from the folder and
  // so includes what the second one sent.
  EXPECT_EQ(queuedPayloads(first), (std::vector<Payload>{
                                       {{"data", "a1"}}, {{"data", "b1"}}, {{"data", "a2"}}, {{"data", "b2"}}}));
}

// Four threads send 20 transfers each through one session. The set must end with 80 different
// texts, so a file overwritten by another thread would show as a missing one. Order is checked
// within a thread, as the threads may interleave in any way.
TEST_F(FolderWatchSessionTest, ConcurrentTransfersAreAllKept) {
  FolderWatchSession session(dir);
  ASSERT_TRUE(session.pair().ok);
  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&session, t] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_FALSE(session.transferUserInfo({{"data", std::to_string(t) + "/" + std::to_string(i)}}));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> seen;
  // Starts below the first index, so that transfer 0 passes the greater-than check.
  std::vector<int> lastOfThread(kThreads, -1);
  for (const auto& payload : queuedPayloads(session)) {
    const std::string& data = payload.at("data");
    seen.insert(data);
    // The text is thread, slash, index: "2/7" gives t = 2 and i = 7.
    const int t = std::stoi(data.substr(0, data.find('/')));
    const int i = std::stoi(data.substr(data.find('/') + 1));
    EXPECT_GT(i, lastOfThread[t]) << "one sender's transfers out of order";
    lastOfThread[t] = i;
  }
  EXPECT_EQ(seen.size(), size_t{kThreads * kEach});
}

TEST_F(FolderWatchSessionTest, BadFilesAreReportedNotFatal) {
  FolderWatchSession session(dir);
  ASSERT_TRUE(session.pair().ok);
  // Well-formed JSON, but the value is a number where a payload needs a text.
  put(dir / kApplicationContextFile, "{\"data\": 3}");
  std::optional<Payload> context;
  foundation::Status status = session.readApplicationContext(context);
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.message.find(kApplicationContextFile), std::string::npos);
  EXPECT_FALSE(context);

  ASSERT_FALSE(session.transferUserInfo({{"data", "good"}}));
  // Number 5 sorts behind the good transfer, the first in this folder, so the broken file is
  // expected at queue[1].
  put(dir / kUserInfoDirectory / "000000000005-0000000000000.json", "[1,2");
  put(dir / kUserInfoDirectory / "notes.txt", "a stray file");
  put(dir / kUserInfoDirectory / ".pending-1-1", "{}");
  auto queue = session.queuedUserInfo();
  // Two, not four: the stray text file and the pending file are passed over, while the broken
  // transfer stays listed with its problem.
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].payload, (Payload{{"data", "good"}}));
  EXPECT_FALSE(queue[1].payload);
  EXPECT_FALSE(queue[1].problem.empty());

  // The next transfer numbers itself after the highest file found.
  FolderWatchSession later(dir);
  // The broken file's number counts too. Numbering by the one readable transfer would give a name
  // that sorts before 5, and back() would then be the broken file.
  ASSERT_FALSE(later.transferUserInfo({{"data", "next"}}));
  EXPECT_EQ(later.queuedUserInfo().back().payload, (Payload{{"data", "next"}}));
}

TEST_F(FolderWatchSessionTest, ParsesOnlyObjectsOfTexts) {
  struct Case {
    const char* json;
    std::optional<Payload> expected;
  };
  const Case cases[] = {
      {R"({"data":"a\nb","fridge":""})", Payload{{"data", "a\nb"}, {"fridge", ""}}},
      {R"({})", Payload{}},
      {R"({"data":"x","other":"y"})", Payload{{"data", "x"}, {"other", "y"}}},
      {R"({"data":1})", std::nullopt},
      {R"({"data":{"a":"b"}})", std::nullopt},
      {R"(["data"])", std::nullopt},
      {R"("data")", std::nullopt},
      {R"({"data":"a")", std::nullopt},
      {"", std::nullopt},
  };
  // An empty object is a valid payload and unknown keys are kept, but one value that is not a text
  // refuses the whole object.
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_EQ(parsePayload(c.json, &problem), c.expected) << c.json;
    // The problem text is filled exactly when there is no payload, so a caller can rely on either
    // one.
    EXPECT_EQ(problem.empty(), c.expected.has_value()) << c.json;
  }
}

TEST_F(FolderWatchSessionTest, TextsRoundTripIncludingUnicodeAndBytesThatAreNotUtf8) {
  const Payload unicode{{"data", "Käse;Kühlregal;1\n🍞\n\"quoted\"\\\t"}, {"fridge", ""}};
  EXPECT_EQ(parsePayload(payloadToJson(unicode)), unicode);
  // Not UTF-8: written with a replacement character instead of failing.
  auto parsed = parsePayload(payloadToJson({{"data", "a\xff" "b"}}));
  ASSERT_TRUE(parsed);
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. The literal is split before the b
  // because b is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(parsed->at("data"), "a\xEF\xBF\xBD" "b");
}

TEST_F(FolderWatchSessionTest, ActivationReportsTheOutcomeAndTheWatchState) {
  FolderWatchSession session(dir);
  RecordingDelegate delegate;
  session.setDelegate(&delegate);

  // Without a paired watch the activation still completes, but as notActivated and with an error.
  // The callback waits in the dispatcher until drain runs it.
  session.activate();
  EXPECT_TRUE(delegate.activations.empty());  // never inline
  clock.drain();
  ASSERT_EQ(delegate.activations.size(), 1u);
  EXPECT_EQ(delegate.activations[0].first, ActivationState::notActivated);
  EXPECT_TRUE(delegate.activations[0].second);
  EXPECT_EQ(delegate.watchStateChanges, 0);

  ASSERT_TRUE(session.pair().ok);
  session.activate();
  clock.drain();
  ASSERT_EQ(delegate.activations.size(), 2u);
  EXPECT_EQ(delegate.activations[1].first, ActivationState::activated);
  EXPECT_FALSE(delegate.activations[1].second);
  EXPECT_EQ(session.activationState(), ActivationState::activated);
  EXPECT_EQ(delegate.watchStateChanges, 1);  // the watch appeared

  // True means the state differs from the last one seen. Activation has already taken note of the
  // pairing, so there is no news until unpair.
  EXPECT_FALSE(session.checkWatchState());
  ASSERT_TRUE(session.unpair().ok);
  EXPECT_TRUE(session.checkWatchState());
  clock.drain();
  EXPECT_EQ(delegate.watchStateChanges, 2);

  session.setDelegate(nullptr);
  ASSERT_TRUE(session.pair().ok);
  session.activate();
  clock.drain();  // nobody to tell: nothing happens
  // Still the two activations from before: the third one had no delegate to report to.
  EXPECT_EQ(delegate.activations.size(), 2u);
}

}  // namespace
}  // namespace mensaro::watchconnectivity
