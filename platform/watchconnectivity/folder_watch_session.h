#pragma once
// The watch session on this machine: the paired watch is a folder.
//
//   paired                    present: a watch with its app installed is paired,
//                             and sessions are supported
//   applicationContext.json   the latest application context, one JSON object
//                             of texts, replaced whole with an atomic write
//   userInfo/                 queued user-info transfers, one JSON object a
//                             file, named <sequence>-<milliseconds>.json with a
//                             zero-padded sequence, so names sort in sending order
//   refuse-context            present: context updates fail (an unreachable
//                             watch), so the user-info path can be exercised
//
// The folder is paths::watchDirectory() (read again on every call, so a test
// may move the root) unless one is given. Several processes may send at once:
// a transfer is written whole without a name and then linked to its final
// name, which never replaces another process's transfer; a crash leaves no
// half-written transfer behind.
//
// Safe from any thread. Delegate calls run on a global queue.

#include "platform/foundation/status.h"
#include "platform/watchconnectivity/watch_session.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mensaro::watchconnectivity {

inline constexpr const char* kPairedFile = "paired";
inline constexpr const char* kApplicationContextFile = "applicationContext.json";
inline constexpr const char* kUserInfoDirectory = "userInfo";
inline constexpr const char* kRefuseContextFile = "refuse-context";

// One file of the user-info queue; `payload` is absent when the file is not a
// JSON object of texts (`problem` says why).
struct QueuedTransfer {
  std::string fileName;
  std::optional<Payload> payload;
  std::string problem;
};

class FolderWatchSession final : public WatchSession {
 public:
  FolderWatchSession() = default;
  explicit FolderWatchSession(std::filesystem::path directory);

  std::filesystem::path directory() const;

  bool isSupported() const override;
  bool isWatchAppInstalled() const override;
  void setDelegate(WatchSessionDelegate* delegate) override;
  WatchSessionDelegate* delegate() const override;
  void activate() override;
  ActivationState activationState() const override;
  std::optional<SessionError> updateApplicationContext(const Payload& applicationContext) override;
  std::optional<SessionError> transferUserInfo(const Payload& userInfo) override;

  // Looks at the folder and tells the delegate when the watch's state differs
  // from what it last saw (activation does this once; before it, the watch
  // counts as absent). Returns true when the state had changed.
  bool checkWatchState();

  // Pairs or unpairs the folder's watch (the `mealplan watch` tool).
  foundation::Status pair();
  foundation::Status unpair();

  // What the watch would find. No context yet: ok and `out` empty; a file
  // that is not a JSON object of texts: a failed Status.
  foundation::Status readApplicationContext(std::optional<Payload>& out) const;
  // The queue in sending order; names starting with '.' are skipped.
  std::vector<QueuedTransfer> queuedUserInfo() const;

 private:
  void notify(std::function<void(WatchSessionDelegate&, WatchSession&)> call);
  // Next free sequence number; scans the queue once, then counts on.
  unsigned long long nextSequence(const std::filesystem::path& queue, bool rescan);

  std::optional<std::filesystem::path> directory_;
  mutable std::mutex mutex_;
  WatchSessionDelegate* delegate_ = nullptr;
  ActivationState state_ = ActivationState::notActivated;
  bool lastKnownInstalled_ = false;
  std::mutex sequenceMutex_;
  std::optional<unsigned long long> nextSequence_;
};

// Parses a JSON object whose values are all texts (the folder's file format).
std::optional<Payload> parsePayload(std::string_view json, std::string* problem = nullptr);
// The JSON form of a payload, one line. Bytes that are not UTF-8 become U+FFFD.
std::string payloadToJson(const Payload& payload);

}  // namespace mensaro::watchconnectivity
