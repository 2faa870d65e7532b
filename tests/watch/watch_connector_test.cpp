/*
 * Checks what WatchConnector sends, stores and announces, without a real watch. Most tests build a
 * connector on a FakeSession, which records accepted contexts, queued user infos and activations,
 * and then call the connector's own operations or its delegate callbacks. Work for the main queue
 * stays pending until the test moves the manual clock, so the state before and after delivery can
 * both be checked. The fixture gives each test an empty MENSARO_HOME, because the guard flags live
 * in the standard defaults and a flag left by another test would change what is sent. The last
 * test uses a folder-backed session instead of the fake.
 */
#include "watch/watch_connector.h"

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/user_defaults.h"
#include "platform/watchconnectivity/folder_watch_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mensaro::watch {
namespace {

namespace fs = std::filesystem;
namespace wc = watchconnectivity;
using dispatch::ManualDispatcher;
using foundation::UserDefaults;
using std::chrono::milliseconds;
using wc::Payload;
using wc::ReceivedDictionary;

// A session that records what it is asked to do.
class FakeSession : public wc::WatchSession {
 public:
  // Read when a connector is built and again on each send, so a test has to clear it before
  // construction to keep the connector from taking the delegate.
  bool supported = true;
  // Matters only to sessionWatchStateDidChange; a direct sendLists does not look at it.
  bool installed = true;
  // May be switched on after construction, since it is read on each context update.
  bool refuseContext = false;
  int activations = 0;
  std::vector<Payload> contexts;   // accepted
  std::vector<Payload> userInfos;  // queued

  bool isSupported() const override { return supported; }
  bool isWatchAppInstalled() const override { return installed; }
  void setDelegate(wc::WatchSessionDelegate* delegate) override { delegate_ = delegate; }
  wc::WatchSessionDelegate* delegate() const override { return delegate_; }
  void activate() override { ++activations; }
  // Reports activated whether or not activate() was called; tests count the calls in `activations`
  // instead.
  wc::ActivationState activationState() const override { return wc::ActivationState::activated; }
  // A refused payload is not recorded, so `contexts` holds only what was accepted and a test can
  // tell the two channels apart.
  std::optional<wc::SessionError> updateApplicationContext(const Payload& context) override {
    if (refuseContext) return wc::SessionError{"refused"};
    contexts.push_back(context);
    return std::nullopt;
  }
  std::optional<wc::SessionError> transferUserInfo(const Payload& info) override {
    userInfos.push_back(info);
    return std::nullopt;
  }

 private:
  // Not owned. The connector clears it in its destructor, which the first test checks.
  wc::WatchSessionDelegate* delegate_ = nullptr;
};

class WatchConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep tests running side by side in separate processes out of
    // each other's folder.
    root = fs::temp_directory_path() /
           (std::string("watch-connector-") + info->name() + "-" + std::to_string(::getpid()));
    // A folder left by an interrupted run with the same process id would bring old flags along.
    fs::remove_all(root);
    fs::create_directories(root);
    ::setenv("MENSARO_HOME", root.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }

  UserDefaults defaults() { return UserDefaults::standard(); }
  // Keeps three states apart: nullopt means the key was never written, which is not the same as a
  // stored false.
  std::optional<bool> flag(const char* key) {
    auto value = defaults().object(key);
    if (!value) return std::nullopt;
    return value->boolValue();
  }
  // Counts both channels, so that zero means nothing went out by either of them.
  size_t sent() const { return session.contexts.size() + session.userInfos.size(); }

  // Installed while the fixture is constructed, before a test body can build a connector that
  // queues work.
  ManualDispatcher& clock = ManualDispatcher::install();
  fs::path root;
  // A fixture member, so it outlives the connectors that are local to a test body and that reach
  // for it in their destructors.
  FakeSession session;
};

// The inner scope ends the first connector's life so that the released delegate can be checked. On
// the unsupported session neither the delegate nor the activation count may change.
TEST_F(WatchConnectorTest, CreationActivatesOnlyWhereSessionsAreSupported) {
  {
    WatchConnector connector(session);
    EXPECT_EQ(session.delegate(), &connector);
    EXPECT_EQ(session.activations, 1);
    EXPECT_EQ(connector.shoppingText(), "");
    EXPECT_EQ(connector.fridgeText(), "");
    EXPECT_EQ(connector.initialShoppingLoad(), "");
    EXPECT_EQ(connector.initialFridgeLoad(), std::nullopt);
  }
  EXPECT_EQ(session.delegate(), nullptr);  // a released connector lets go

  FakeSession unsupported;
  unsupported.supported = false;
  WatchConnector connector(unsupported);
  EXPECT_EQ(unsupported.delegate(), nullptr);
  EXPECT_EQ(unsupported.activations, 0);
}

// An empty fridge text is still a text and travels as "fridge" = "", while nullopt leaves the key
// out. Only the first of the two flags is written, even when a fridge text was sent.
TEST_F(WatchConnectorTest, SendGoesAsApplicationContextAndSetsTheFlag) {
  WatchConnector connector(session);
  connector.sendLists("milk;dairy;1\nbread;bakery;2\n", std::string());
  ASSERT_EQ(session.contexts.size(), 1u);
  EXPECT_EQ(session.contexts[0], (Payload{{"data", "milk;dairy;1\nbread;bakery;2\n"}, {"fridge", ""}}));
  EXPECT_TRUE(session.userInfos.empty());
  EXPECT_EQ(flag(kInitialLoadWatchKey), true);
  EXPECT_EQ(flag(kInitialLoadWatchV2Key), std::nullopt);

  connector.sendLists("eggs\n", std::nullopt);  // no fridge text: no "fridge" key
  EXPECT_EQ(session.contexts.back(), (Payload{{"data", "eggs\n"}}));
}

// Each refused payload must reach the queue unchanged and in sending order, and the flag is set
// although no context was accepted.
TEST_F(WatchConnectorTest, RefusedContextQueuesTheSamePayloadsInOrder) {
  WatchConnector connector(session);
  session.refuseContext = true;
  connector.sendLists("first\n", std::string("cheese;;;\n"));
  connector.sendLists("second\n", std::nullopt);
  EXPECT_TRUE(session.contexts.empty());
  EXPECT_EQ(session.userInfos, (std::vector<Payload>{{{"data", "first\n"}, {"fridge", "cheese;;;\n"}},
                                                     {{"data", "second\n"}}}));
  EXPECT_EQ(flag(kInitialLoadWatchKey), true);
}

// Covers both ways to a send: the direct call and the initial load. sendLists returns before it
// reaches the flag, so a later run with a supported session can still do its initial load.
TEST_F(WatchConnectorTest, WithoutWatchSessionsNothingIsSentAndNoFlagSet) {
  session.supported = false;
  WatchConnector connector(session);
  connector.sendLists("milk\n", std::string());
  connector.setInitialLoads("milk\n", std::nullopt);
  connector.initialLoadIfNeeded();
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(flag(kInitialLoadWatchKey), std::nullopt);
}

// The presence of a fridge text decides which flag guards the load: "initialLoadWatchV2" with one,
// "initialLoadWatch" without. So a true "initialLoadWatch" does not stop a load that carries a
// fridge text, not even an empty one.
TEST_F(WatchConnectorTest, InitialLoadIsGuardedByTheFlagForItsKind) {
  struct Case {
    const char* name;
    std::optional<std::string> fridge;
    std::optional<bool> initialLoadWatch;
    std::optional<bool> initialLoadWatchV2;
    bool sends;
  };
  const Case cases[] = {
      {"never sent, no fridge", std::nullopt, std::nullopt, std::nullopt, true},
      {"flag false, no fridge", std::nullopt, false, std::nullopt, true},
      {"flag true, no fridge", std::nullopt, true, std::nullopt, false},
      {"flag true, with fridge", std::string("eggs;;;\n"), true, std::nullopt, true},
      {"flag true, empty fridge", std::string(), true, std::nullopt, true},
      {"V2 true, with fridge", std::string("eggs;;;\n"), std::nullopt, true, false},
      {"V2 true, no fridge", std::nullopt, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one defaults store, and a case that sends leaves "initialLoadWatch" true, so
    // both flags are removed before each case sets its own.
    defaults().remove(kInitialLoadWatchKey);
    defaults().remove(kInitialLoadWatchV2Key);
    if (c.initialLoadWatch) {
      ASSERT_TRUE(defaults().set(kInitialLoadWatchKey, *c.initialLoadWatch).ok);
    }
    if (c.initialLoadWatchV2) {
      ASSERT_TRUE(defaults().set(kInitialLoadWatchV2Key, *c.initialLoadWatchV2).ok);
    }
    // A new session for each case keeps contexts sent by earlier cases out of the comparison.
    FakeSession fresh;
    WatchConnector connector(fresh);
    connector.setInitialLoads("milk\n", c.fridge);
    connector.initialLoadIfNeeded();
    if (c.sends) {
      Payload expected{{"data", "milk\n"}};
      if (c.fridge) expected.emplace("fridge", *c.fridge);
      EXPECT_EQ(fresh.contexts, std::vector<Payload>{expected});
      EXPECT_EQ(flag(kInitialLoadWatchKey), true);
    } else {
      EXPECT_TRUE(fresh.contexts.empty());
    }
  }
}

// With a fridge text the guard is the V2 flag, which sendLists does not write, so two changes give
// two contexts. Taking the fridge text away moves the guard to "initialLoadWatch", which those
// sends have set, and the count stays at 2.
TEST_F(WatchConnectorTest, InitialLoadWithAFridgeTextGoesOnEveryWatchStateChange) {
  WatchConnector connector(session);
  connector.setInitialLoads("milk\n", std::string("eggs;;;\n"));
  connector.sessionWatchStateDidChange(session);
  connector.sessionWatchStateDidChange(session);
  EXPECT_EQ(session.contexts.size(), 2u);  // "initialLoadWatchV2" is never set here
  EXPECT_EQ(flag(kInitialLoadWatchV2Key), std::nullopt);

  connector.setInitialFridgeLoad(std::nullopt);
  connector.sessionWatchStateDidChange(session);  // "initialLoadWatch" is true by now
  EXPECT_EQ(session.contexts.size(), 2u);
}

// The shopping text alone decides: when it is empty, a fridge text that is ready does not go out
// either, and the flag stays unset so that a later load can still happen.
TEST_F(WatchConnectorTest, NothingEmptyIsSentAsAnInitialLoad) {
  WatchConnector connector(session);
  connector.setInitialLoads("", std::string("eggs;;;\n"));
  connector.initialLoadIfNeeded();
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(flag(kInitialLoadWatchKey), std::nullopt);
}

// The installed check comes before the retry is queued, hence a pending count of 0 and not just
// nothing sent.
TEST_F(WatchConnectorTest, WatchStateChangeWithoutTheAppInstalledDoesNothing) {
  WatchConnector connector(session);
  connector.setInitialLoads("milk\n", std::nullopt);
  session.installed = false;
  connector.sessionWatchStateDidChange(session);
  EXPECT_EQ(clock.pendingCount(), 0u);
  EXPECT_EQ(sent(), 0u);
  session.installed = true;  // the next change tries again
  connector.sessionWatchStateDidChange(session);
  EXPECT_EQ(session.contexts, (std::vector<Payload>{{{"data", "milk\n"}}}));
}

// The steps add up to the delay: 1000 + 1999 = 2999 ms sends nothing, and one more millisecond
// reaches 3000 and sends. The text arrives and the app is marked as not installed in between, to
// show that the retry reads the text afresh but skips the installed check.
TEST_F(WatchConnectorTest, WatchStateChangeBeforeTheShoppingFileWasReadRetriesOnceAfterThreeSeconds) {
  WatchConnector connector(session);
  connector.sessionWatchStateDidChange(session);
  EXPECT_EQ(sent(), 0u);
  // The loader hands the text over on the main queue meanwhile; the retry does
  // not ask about the watch again.
  clock.advance(milliseconds(1000));
  connector.setInitialShoppingLoad("milk\n");
  session.installed = false;
  clock.advance(milliseconds(1999));
  EXPECT_EQ(sent(), 0u);
  clock.advance(milliseconds(1));
  EXPECT_EQ(session.contexts, (std::vector<Payload>{{{"data", "milk\n"}}}));
  clock.runUntilIdle();
  EXPECT_EQ(session.contexts.size(), 1u);  // once only
}

// The retry does not queue another one; after 3000 ms nothing is pending, and only a new
// watch-state change would start the wait again.
TEST_F(WatchConnectorTest, RetryFindingTheTextStillEmptySendsNothing) {
  WatchConnector connector(session);
  connector.sessionWatchStateDidChange(session);
  clock.advance(milliseconds(3000));
  EXPECT_EQ(clock.pendingCount(), 0u);
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(flag(kInitialLoadWatchKey), std::nullopt);
}

// The queued retry outlives its connector here, so it has to notice that through its weak
// reference before it uses the pointer it captured.
TEST_F(WatchConnectorTest, RetryOfAReleasedConnectorIsSkipped) {
  {
    WatchConnector connector(session);
    connector.sessionWatchStateDidChange(session);
  }
  clock.runUntilIdle();  // must not touch the released connector
  EXPECT_EQ(sent(), 0u);
}

// "data" has to be a text or the whole dictionary is dropped, including a valid "fridge". A
// missing or non-text "fridge" only leaves the old fridge text in place, while an empty text
// counts as a text and overwrites.
TEST_F(WatchConnectorTest, IncomingDictionariesSetTheTextsOnTheMainQueue) {
  struct Case {
    const char* name;
    ReceivedDictionary dictionary;
    std::string shopping;
    std::string fridge;
  };
  const Case cases[] = {
      {"data and fridge", {{"data", "milk\n"}, {"fridge", "eggs;;;\n"}}, "milk\n", "eggs;;;\n"},
      {"data only", {{"data", "milk\n"}}, "milk\n", "old fridge"},
      {"empty texts", {{"data", ""}, {"fridge", ""}}, "", ""},
      {"fridge not a text", {{"data", "milk\n"}, {"fridge", 3}}, "milk\n", "old fridge"},
      {"data not a text", {{"data", true}, {"fridge", "eggs;;;\n"}}, "old shopping", "old fridge"},
      {"no data", {{"fridge", "eggs;;;\n"}}, "old shopping", "old fridge"},
      {"other keys only", {{"list", "milk\n"}}, "old shopping", "old fridge"},
  };
  using Receive = void (WatchConnector::*)(wc::WatchSession&, const ReceivedDictionary&);
  // Pointers to the three receiving callbacks, so that each case runs through each channel and
  // they cannot drift apart.
  const Receive entries[] = {&WatchConnector::didReceiveApplicationContext,
                             &WatchConnector::didReceiveUserInfo,
                             &WatchConnector::didReceiveMessage};
  for (const auto& c : cases) {
    for (Receive entry : entries) {
      SCOPED_TRACE(c.name);
      WatchConnector connector(session);
      // Puts known old texts in place through the normal receiving path, so that an ignored
      // dictionary shows up as unchanged texts rather than empty ones.
      connector.didReceiveApplicationContext(session, {{"data", "old shopping"}, {"fridge", "old fridge"}});
      clock.drain();
      (connector.*entry)(session, c.dictionary);
      EXPECT_EQ(connector.shoppingText(), "old shopping");  // not before the main queue runs
      clock.drain();
      EXPECT_EQ(connector.shoppingText(), c.shopping);
      EXPECT_EQ(connector.fridgeText(), c.fridge);
    }
  }
  EXPECT_EQ(sent(), 0u);  // received texts are never sent back
}

// The setters announce at once, shopping before fridge; a received dictionary announces on the
// main queue, fridge before shopping. That gives four entries in this order, and the count stays
// at 4 once the observer is removed.
TEST_F(WatchConnectorTest, ObserversHearEveryPublishedChange) {
  WatchConnector connector(session);
  std::vector<WatchConnector::Property> heard;
  const int token = connector.addObserver([&heard](WatchConnector::Property p) { heard.push_back(p); });
  connector.setInitialLoads("milk\n", std::string());
  connector.didReceiveUserInfo(session, {{"data", "a"}, {"fridge", "b"}});
  clock.drain();
  using P = WatchConnector::Property;
  EXPECT_EQ(heard, (std::vector<P>{P::initialShoppingLoad, P::initialFridgeLoad, P::fridgeText, P::shoppingText}));
  connector.removeObserver(token);
  connector.setInitialShoppingLoad("bread\n");
  EXPECT_EQ(heard.size(), 4u);
}

// The first completion carries no error and must print nothing, so the captured output is exactly
// the second one's line.
TEST_F(WatchConnectorTest, ActivationErrorPrintsOneLine) {
  WatchConnector connector(session);
  ::testing::internal::CaptureStdout();
  connector.activationDidComplete(session, wc::ActivationState::activated, std::nullopt);
  connector.activationDidComplete(session, wc::ActivationState::notActivated,
                                  wc::SessionError{"The watch is out of reach."});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "session activation failed with error: The watch is out of reach.\n");
  EXPECT_EQ(session.activations, 1);  // no retry
}

// One activation comes from the constructor and one from each callback, which makes 3.
TEST_F(WatchConnectorTest, InactiveOrDeactivatedSessionIsActivatedAgain) {
  WatchConnector connector(session);
  connector.sessionDidBecomeInactive(session);
  connector.sessionDidDeactivate(session);
  EXPECT_EQ(session.activations, 3);
}

// Four threads race to call shared(); a set of size 1 shows that they all got the same object.
TEST_F(WatchConnectorTest, SharedConnectorIsCreatedOnceAndCanBeReplacedInTests) {
  std::vector<WatchConnector*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element of a vector that is no longer resized, so no lock is
    // needed.
    threads.emplace_back([&seen, i] { seen[i] = &WatchConnector::shared(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<WatchConnector*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(&WatchConnector::shared(), seen[0]);
  EXPECT_EQ(&WatchConnector::shared().session(), &wc::defaultSession());

  auto replacement = std::make_unique<WatchConnector>(session);
  WatchConnector* expected = replacement.get();
  WatchConnector::setSharedForTesting(std::move(replacement));
  EXPECT_EQ(&WatchConnector::shared(), expected);
  WatchConnector::shared().sendLists("milk\n", std::nullopt);
  EXPECT_EQ(session.contexts.size(), 1u);
  // Releases the replacement while the fixture's session still exists; its destructor asks that
  // session for the delegate.
  WatchConnector::setSharedForTesting(nullptr);
  EXPECT_EQ(&WatchConnector::shared(), seen[0]);  // back to the process-wide one
}

// The whole way to the paired-watch folder, as a save and a refused context do it.
TEST_F(WatchConnectorTest, SendsReachThePairedWatchFolder) {
  // Declared before the connector, so it is destroyed after it, as the connector's reference
  // requires.
  wc::FolderWatchSession folder;
  ASSERT_TRUE(folder.pair().ok);
  WatchConnector connector(folder);
  clock.drain();  // activation and the watch appearing (nothing loaded yet: a retry)

  connector.sendLists("milk;dairy;1\nbread;bakery;2\n", std::string());
  std::optional<Payload> context;
  ASSERT_TRUE(folder.readApplicationContext(context).ok);
  EXPECT_EQ(context, (Payload{{"data", "milk;dairy;1\nbread;bakery;2\n"}, {"fridge", ""}}));

  // With this file in the folder the session refuses contexts; the temporary stream closes at the
  // end of the statement, so the file is there before the next send.
  std::ofstream(folder.directory() / wc::kRefuseContextFile).put('\n');
  connector.sendLists("one\n", std::nullopt);
  connector.sendLists("two\n", std::string("eggs;;;\n"));
  // Both refused sends are expected in the queue, oldest first, while the context accepted earlier
  // stays readable.
  auto queue = folder.queuedUserInfo();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].payload, (Payload{{"data", "one\n"}}));
  EXPECT_EQ(queue[1].payload, (Payload{{"data", "two\n"}, {"fridge", "eggs;;;\n"}}));
  ASSERT_TRUE(folder.readApplicationContext(context).ok);
  EXPECT_EQ(context->at("data"), "milk;dairy;1\nbread;bakery;2\n");  // unchanged
  // Lets the retry run while the connector is alive; no initial text was ever set, so it sends
  // nothing.
  clock.runUntilIdle();
}

}  // namespace
}  // namespace mensaro::watch
