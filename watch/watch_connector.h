#pragma once
// WatchConnector: sends the shopping list and the fridge list to the paired
// watch as two texts, and keeps the two texts the watch sends back.
//
// One connector per process, created on first use of shared() (thread-safe)
// and never released. It is the delegate of its session and activates it when
// the device supports watch sessions. Tests build their own connector on a
// fake session, or put one in place of the shared one with
// setSharedForTesting().
//
// Payload: "data" = the shopping-list file's text, always; "fridge" = the
// fridge-list file's text, when the sender has one (also when empty).
//
// How the store uses it:
//   - after a successful save, on the save's background queue:
//       WatchConnector::shared().sendLists(shoppingText, fridgeText);
//   - during a restore, right after the shopping-list file was written from a
//     non-empty backup text: sendLists(backupShopping, backupFridge);
//   - the readers of the shopping-list and fridge-list files, on the main
//     queue, when a file was read to its end (every line followed by the
//     store's line separator):
//       WatchConnector::shared().setInitialShoppingLoad(text);
//       WatchConnector::shared().setInitialFridgeLoad(text);
//
// Threads: every operation may be called from any thread; the texts are kept
// under a lock. The session calls the delegate operations on its own queue;
// received texts and the 3-second retry are applied on the main queue.
// Observers are called on the thread that made the change.

#include "platform/watchconnectivity/watch_session.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mensaro::watch {

// Keys in the process's standard defaults.
inline constexpr const char* kInitialLoadWatchKey = "initialLoadWatch";
inline constexpr const char* kInitialLoadWatchV2Key = "initialLoadWatchV2";
// Keys of the payload, both ways.
inline constexpr const char* kDataKey = "data";
inline constexpr const char* kFridgeKey = "fridge";

class WatchConnector final : public watchconnectivity::WatchSessionDelegate {
 public:
  // The four published texts.
  enum class Property { shoppingText, fridgeText, initialShoppingLoad, initialFridgeLoad };
  using Observer = std::function<void(Property changed)>;

  // The process-wide connector on the default session; created on first call.
  static WatchConnector& shared();
  // Puts `connector` in place of the shared one (tests); nullptr goes back to
  // the process-wide one. A connector installed by an earlier call is released,
  // so nothing may still use it.
  static void setSharedForTesting(std::unique_ptr<WatchConnector> connector);

  // Takes the session's delegate and activates it when sessions are supported.
  // `session` must outlive the connector.
  explicit WatchConnector(watchconnectivity::WatchSession& session);
  ~WatchConnector() override;
  WatchConnector(const WatchConnector&) = delete;
  WatchConnector& operator=(const WatchConnector&) = delete;

  watchconnectivity::WatchSession& session() const { return session_; }

  std::string shoppingText() const;
  std::string fridgeText() const;
  std::string initialShoppingLoad() const;
  std::optional<std::string> initialFridgeLoad() const;

  void setInitialShoppingLoad(std::string text);
  void setInitialFridgeLoad(std::optional<std::string> text);
  void setInitialLoads(std::string shopping, std::optional<std::string> fridge);

  // Returns a token for removeObserver.
  int addObserver(Observer observer);
  void removeObserver(int token);

  // Sends {"data": data, "fridge": fridge when present} as the application
  // context, or queued as user info when the context is refused; then sets
  // "initialLoadWatch". Does nothing where sessions are not supported.
  void sendLists(const std::string& data, const std::optional<std::string>& fridge);
  // Sends the texts the loaders handed over, once: not when the shopping text
  // is empty, nor when the guard flag is already true.
  void initialLoadIfNeeded();

  // ---- Session delegate ----
  void activationDidComplete(watchconnectivity::WatchSession& session,
                             watchconnectivity::ActivationState state,
                             const std::optional<watchconnectivity::SessionError>& error) override;
  void sessionDidBecomeInactive(watchconnectivity::WatchSession& session) override;
  void sessionDidDeactivate(watchconnectivity::WatchSession& session) override;
  void sessionWatchStateDidChange(watchconnectivity::WatchSession& session) override;
  void didReceiveApplicationContext(watchconnectivity::WatchSession& session,
                                    const watchconnectivity::ReceivedDictionary& applicationContext) override;
  void didReceiveUserInfo(watchconnectivity::WatchSession& session,
                          const watchconnectivity::ReceivedDictionary& userInfo) override;
  void didReceiveMessage(watchconnectivity::WatchSession& session,
                         const watchconnectivity::ReceivedDictionary& message) override;

 private:
  // Steps after the empty-text check of initialLoadIfNeeded.
  void sendInitialLoadUnlessDone(const std::string& shopping,
                                 const std::optional<std::string>& fridge);
  void receive(const watchconnectivity::ReceivedDictionary& dictionary);
  void publish(Property changed);

  watchconnectivity::WatchSession& session_;
  mutable std::mutex mutex_;
  std::string shoppingText_;
  std::string fridgeText_;
  std::string initialShoppingLoad_;
  std::optional<std::string> initialFridgeLoad_;
  std::map<int, Observer> observers_;
  int nextObserverToken_ = 1;
  // Work queued on the main queue holds a weak reference and skips itself
  // once the connector is gone (only tests release one).
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace mensaro::watch
