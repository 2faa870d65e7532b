/*
 * Carries list texts between the app and a watch session. Outgoing texts pass through sendLists,
 * either directly or from the initial load, which first checks that there is a shopping text and
 * that its guard flag is not true. Incoming dictionaries from the three receiving callbacks meet
 * in receive, which checks them on the caller's thread and stores them on the main queue. One
 * mutex guards the texts and the observer list, and it is released before observers or the session
 * are called.
 */
#include "watch/watch_connector.h"

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/user_defaults.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace mensaro::watch {

using watchconnectivity::ActivationState;
using watchconnectivity::Payload;
using watchconnectivity::ReceivedDictionary;
using watchconnectivity::SessionError;
using watchconnectivity::WatchSession;

namespace {

// How long a watch-state change waits for the loaders before its one retry.
constexpr auto kInitialLoadRetryDelay = std::chrono::milliseconds(3000);

struct SharedState {
  std::mutex mutex;
  WatchConnector* processWide = nullptr;       // created once, never released
  std::unique_ptr<WatchConnector> testOwned;  // put in its place by a test
};

// Allocated once and not freed, so it stays usable while other static objects are destroyed at
// exit.
SharedState& sharedState() {
  static SharedState* state = new SharedState();
  return *state;
}

}  // namespace

WatchConnector& WatchConnector::shared() {
  SharedState& state = sharedState();
  // Held across the check and the creation, so that threads racing on the first call cannot build
  // two connectors.
  std::lock_guard lock(state.mutex);
  if (state.testOwned) return *state.testOwned;
  if (!state.processWide) state.processWide = new WatchConnector(watchconnectivity::defaultSession());
  return *state.processWide;
}

void WatchConnector::setSharedForTesting(std::unique_ptr<WatchConnector> connector) {
  SharedState& state = sharedState();
  std::lock_guard lock(state.mutex);
  // The previous test connector is destroyed here, with the lock held; its destructor must
  // therefore not call shared().
  state.testOwned = std::move(connector);
}

WatchConnector::WatchConnector(WatchSession& session) : session_(session) {
  if (session_.isSupported()) {
    // Set before activating, so that a callback caused by the activation finds its delegate.
    session_.setDelegate(this);
    session_.activate();
  }
}

WatchConnector::~WatchConnector() {
  // Another connector may have taken over the session since; its registration must survive.
  if (session_.delegate() == this) session_.setDelegate(nullptr);
}

std::string WatchConnector::shoppingText() const {
  std::lock_guard lock(mutex_);
  return shoppingText_;
}

std::string WatchConnector::fridgeText() const {
  std::lock_guard lock(mutex_);
  return fridgeText_;
}

std::string WatchConnector::initialShoppingLoad() const {
  std::lock_guard lock(mutex_);
  return initialShoppingLoad_;
}

std::optional<std::string> WatchConnector::initialFridgeLoad() const {
  std::lock_guard lock(mutex_);
  return initialFridgeLoad_;
}

void WatchConnector::setInitialShoppingLoad(std::string text) {
  {
    std::lock_guard lock(mutex_);
    initialShoppingLoad_ = std::move(text);
  }
  // Called after the lock's scope ends: publish locks the same non-recursive mutex.
  publish(Property::initialShoppingLoad);
}

void WatchConnector::setInitialFridgeLoad(std::optional<std::string> text) {
  {
    std::lock_guard lock(mutex_);
    initialFridgeLoad_ = std::move(text);
  }
  publish(Property::initialFridgeLoad);
}

// Two separate updates with two announcements; another thread may see the new shopping text beside
// the old fridge text in between.
void WatchConnector::setInitialLoads(std::string shopping, std::optional<std::string> fridge) {
  setInitialShoppingLoad(std::move(shopping));
  setInitialFridgeLoad(std::move(fridge));
}

int WatchConnector::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  const int token = nextObserverToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

// A publish already under way works on its own copy and may still call this observer once more.
void WatchConnector::removeObserver(int token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

// Observers are copied under the lock and called without it, so they may read texts or add and
// remove observers without a deadlock. The map orders them by token, so the earliest added is
// called first.
void WatchConnector::publish(Property changed) {
  std::vector<Observer> toCall;
  {
    std::lock_guard lock(mutex_);
    toCall.reserve(observers_.size());
    for (const auto& [token, observer] : observers_) toCall.push_back(observer);
  }
  for (const auto& observer : toCall) observer(changed);
}

void WatchConnector::sendLists(const std::string& data, const std::optional<std::string>& fridge) {
  if (!session_.isSupported()) return;
  Payload payload{{kDataKey, data}};
  if (fridge) payload.emplace(kFridgeKey, *fridge);
  std::optional<SessionError> refused = session_.updateApplicationContext(payload);
  if (refused) {
    // Not reported further: the queued channel delivers it later instead.
    session_.transferUserInfo(payload);
  }
  // Set on both channels, since a queued payload counts as sent. The V2 flag is not touched here.
  foundation::UserDefaults::standard().set(kInitialLoadWatchKey, true);
}

void WatchConnector::initialLoadIfNeeded() {
  std::string shopping;
  std::optional<std::string> fridge;
  {
    // Both texts are copied under one lock, and the lock is gone before the session is called.
    std::lock_guard lock(mutex_);
    shopping = initialShoppingLoad_;
    fridge = initialFridgeLoad_;
  }
  if (shopping.empty()) return;
  sendInitialLoadUnlessDone(shopping, fridge);
}

void WatchConnector::sendInitialLoadUnlessDone(const std::string& shopping,
                                               const std::optional<std::string>& fridge) {
  // A fridge text selects the V2 flag even when it is empty; nullopt selects the older one.
  const char* key = fridge ? kInitialLoadWatchV2Key : kInitialLoadWatchKey;
  auto flag = foundation::UserDefaults::standard().object(key);
  // A missing flag and a stored false both let the send go ahead.
  if (flag && flag->boolValue()) return;
  sendLists(shopping, fridge);
}

void WatchConnector::activationDidComplete(WatchSession&, ActivationState,
                                           const std::optional<SessionError>& error) {
  if (!error) return;
  std::string line = "session activation failed with error: " + error->localizedDescription + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void WatchConnector::sessionDidBecomeInactive(WatchSession& session) { session.activate(); }

void WatchConnector::sessionDidDeactivate(WatchSession& session) { session.activate(); }

void WatchConnector::sessionWatchStateDidChange(WatchSession& session) {
  if (!session.isWatchAppInstalled()) return;
  std::string shopping;
  std::optional<std::string> fridge;
  {
    std::lock_guard lock(mutex_);
    shopping = initialShoppingLoad_;
    fridge = initialFridgeLoad_;
  }
  // With a text at hand the load is decided now and no retry is queued, even if the guard flag
  // stops it.
  if (!shopping.empty()) {
    sendInitialLoadUnlessDone(shopping, fridge);
    return;
  }
  // The loaders have not handed the files' texts over yet: look once more
  // after a while, without asking about the watch again.
  std::weak_ptr<int> alive = lifetime_;
  // `this` may be gone when the delay ends, so the weak reference is checked before it is used.
  dispatch::mainQueue().asyncAfter(kInitialLoadRetryDelay, [this, alive] {
    if (alive.lock()) initialLoadIfNeeded();
  });
}

void WatchConnector::didReceiveApplicationContext(WatchSession&,
                                                  const ReceivedDictionary& applicationContext) {
  receive(applicationContext);
}

void WatchConnector::didReceiveUserInfo(WatchSession&, const ReceivedDictionary& userInfo) {
  receive(userInfo);
}

void WatchConnector::didReceiveMessage(WatchSession&, const ReceivedDictionary& message) {
  receive(message);
}

// Without a "data" text the whole dictionary is ignored, fridge included. A "fridge" that is
// missing or not a text leaves the stored fridge text alone.
void WatchConnector::receive(const ReceivedDictionary& dictionary) {
  auto dataEntry = dictionary.find(kDataKey);
  if (dataEntry == dictionary.end() || !dataEntry->second.text()) return;
  // Copied because the work on the main queue runs after this call, when the caller's dictionary
  // may no longer exist.
  std::string data = *dataEntry->second.text();
  std::optional<std::string> fridge;
  if (auto fridgeEntry = dictionary.find(kFridgeKey);
      fridgeEntry != dictionary.end() && fridgeEntry->second.text()) {
    fridge = *fridgeEntry->second.text();
  }
  std::weak_ptr<int> alive = lifetime_;
  dispatch::mainQueue().async([this, alive, data = std::move(data), fridge = std::move(fridge)] {
    if (!alive.lock()) return;
    // The fridge text is stored and announced first, so an observer that hears of the shopping
    // text already finds the matching fridge text.
    if (fridge) {
      {
        std::lock_guard lock(mutex_);
        fridgeText_ = *fridge;
      }
      publish(Property::fridgeText);
    }
    {
      std::lock_guard lock(mutex_);
      shoppingText_ = data;
    }
    publish(Property::shoppingText);
  });
}

}  // namespace mensaro::watch
