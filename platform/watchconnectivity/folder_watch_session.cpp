/*
 * Carries a watch session through files in one folder. A marker file says whether a watch is
 * paired, the application context is a single file that each update replaces, and user info piles
 * up as numbered files in a queue directory. Sending checks the marker first, while the reading
 * methods work without it. Delegate calls run later on a global queue; one mutex guards the
 * delegate and session state, another the sequence counter.
 */
#include "platform/watchconnectivity/folder_watch_session.h"

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace mensaro::watchconnectivity {
namespace fs = std::filesystem;
using foundation::Status;

namespace {

// A link that keeps failing with "exists" means other senders keep taking the
// numbers; give up after this many tries rather than spin.
constexpr int kMaxLinkAttempts = 64;

// The error_code form does not throw: a path that cannot be examined counts as not there.
bool fileExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The sequence number at the front of a queue file's name ("000000000042-…"),
// or none for any other name (temporary files, strays).
std::optional<unsigned long long> sequenceOf(const std::string& name) {
  if (name.empty() || name[0] < '0' || name[0] > '9') return std::nullopt;
  if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) return std::nullopt;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
  // The digits must be followed directly by a dash, so "42.json" is refused, as is a number too
  // large for the type. "000000000042-0000000000007.json" gives 42.
  if (ec != std::errc() || end == name.data() + name.size() || *end != '-') return std::nullopt;
  return value;
}

// Zero padding makes names sort like their numbers up to 12 digits; longer numbers widen the name.
// The longest result is 20 + 1 + 20 + 5 = 46 characters, which fits the buffer with its
// terminator.
std::string queueFileName(unsigned long long sequence, long long milliseconds) {
  char name[64];
  std::snprintf(name, sizeof name, "%012llu-%013lld.json", sequence, milliseconds);
  return name;
}

SessionError errorFrom(const Status& status) { return SessionError{status.message}; }

}  // namespace

// All or nothing: one value that is not a text rejects the whole object. The problem pointer may
// be null and is written only on failure.
std::optional<Payload> parsePayload(std::string_view json, std::string* problem) {
  auto setProblem = [&](const char* why) {
    if (problem) *problem = why;
    return std::nullopt;
  };
  nlohmann::json value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return setProblem("not valid JSON");
  if (!value.is_object()) return setProblem("not a JSON object");
  Payload payload;
  for (auto& [key, item] : value.items()) {
    if (!item.is_string()) return setProblem("a value is not a text");
    payload.emplace(key, item.get<std::string>());
  }
  return payload;
}

std::string payloadToJson(const Payload& payload) {
  // Starting from an explicit object makes an empty payload "{}". A default value would dump as
  // "null", which parsePayload refuses.
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [key, text] : payload) value[key] = text;
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

FolderWatchSession::FolderWatchSession(fs::path directory) : directory_(std::move(directory)) {}

fs::path FolderWatchSession::directory() const {
  // Without a directory of its own the session asks for the default path on each call rather than
  // keeping it.
  return directory_ ? *directory_ : foundation::paths::watchDirectory();
}

bool FolderWatchSession::isSupported() const { return fileExists(directory() / kPairedFile); }

bool FolderWatchSession::isWatchAppInstalled() const { return isSupported(); }

void FolderWatchSession::setDelegate(WatchSessionDelegate* delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

WatchSessionDelegate* FolderWatchSession::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

ActivationState FolderWatchSession::activationState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The delegate is looked up when the block runs, not when it is queued, so one cleared in between
// is not called. mutex_ is free during the call, so the delegate may use the session's methods.
// The block holds this, so the session must outlive it.
void FolderWatchSession::notify(std::function<void(WatchSessionDelegate&, WatchSession&)> call) {
  dispatch::globalQueue(dispatch::QoS::utility).async([this, call = std::move(call)] {
    if (WatchSessionDelegate* target = delegate()) call(*target, *this);
  });
}

void FolderWatchSession::activate() {
  const bool supported = isSupported();
  const ActivationState state =
      supported ? ActivationState::activated : ActivationState::notActivated;
  {
    // Stored before the notification is queued, so a delegate that asks for the state finds the
    // new one.
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  std::optional<SessionError> error;
  if (!supported) error = SessionError{"Watch sessions are not supported: no watch is paired."};
  notify([state, error](WatchSessionDelegate& target, WatchSession& session) {
    target.activationDidComplete(session, state, error);
  });
  checkWatchState();
}

bool FolderWatchSession::checkWatchState() {
  const bool installed = isWatchAppInstalled();
  {
    // Compare and update happen under one lock, so two threads that see the same change cause only
    // one notification.
    std::lock_guard lock(mutex_);
    if (installed == lastKnownInstalled_) return false;
    lastKnownInstalled_ = installed;
  }
  notify([](WatchSessionDelegate& target, WatchSession& session) {
    target.sessionWatchStateDidChange(session);
  });
  return true;
}

std::optional<SessionError> FolderWatchSession::updateApplicationContext(const Payload& applicationContext) {
  const fs::path dir = directory();
  if (!fileExists(dir / kPairedFile)) return SessionError{"No watch is paired."};
  // The presence of this file alone makes updates fail; its content is not read.
  if (fileExists(dir / kRefuseContextFile)) {
    return SessionError{"The watch did not accept the application context."};
  }
  Status written =
      foundation::writeFileAtomically(dir / kApplicationContextFile, payloadToJson(applicationContext));
  if (!written) return errorFrom(written);
  return std::nullopt;
}

// Scans the queue on the first call or when asked to, and otherwise just counts up. With files 3
// and 7 present it returns 8 and keeps 9. A missing or empty queue starts at 0.
unsigned long long FolderWatchSession::nextSequence(const fs::path& queue, bool rescan) {
  std::lock_guard lock(sequenceMutex_);
  if (!nextSequence_ || rescan) {
    unsigned long long next = 0;
    std::error_code ec;
    for (fs::directory_iterator it(queue, ec), end; !ec && it != end; it.increment(ec)) {
      if (auto sequence = sequenceOf(it->path().filename().string())) {
        next = std::max(next, *sequence + 1);
      }
    }
    // Keeps the counter from going back when files have left the queue: with 9 kept and 5 the
    // highest file found, the result is 9, not 6.
    if (nextSequence_) next = std::max(next, *nextSequence_);
    nextSequence_ = next;
  }
  return (*nextSequence_)++;
}

std::optional<SessionError> FolderWatchSession::transferUserInfo(const Payload& userInfo) {
  const fs::path dir = directory();
  if (!fileExists(dir / kPairedFile)) return SessionError{"No watch is paired."};
  const fs::path queue = dir / kUserInfoDirectory;
  if (!foundation::paths::ensurePrivateDirectory(queue)) {
    return SessionError{"Cannot create " + queue.string() + "."};
  }

  // Written whole before it gets its name; linking never replaces a file
  // another sender has just put there.
  Status written = foundation::writeNewFile(
      queue, payloadToJson(userInfo),
      [&](int attempt) {
        // The first attempt trusts the counter. A later one means the name was taken, so the
        // directory is scanned again to get past numbers used by other senders.
        return queue / queueFileName(nextSequence(queue, attempt > 0), dispatch::nowMilliseconds());
      },
      kMaxLinkAttempts);
  if (!written) return errorFrom(written);
  return std::nullopt;
}

Status FolderWatchSession::pair() {
  const fs::path dir = directory();
  if (!foundation::paths::ensurePrivateDirectory(dir)) {
    return Status::failure("cannot create " + dir.string());
  }
  // An empty file is enough, since only its existence is tested. The directory has to be there
  // first.
  return foundation::writeFileAtomically(dir / kPairedFile, "");
}

Status FolderWatchSession::unpair() {
  const fs::path file = directory() / kPairedFile;
  std::error_code ec;
  // Removing a file that does not exist is not an error, so unpairing twice succeeds. The context
  // and the queued files stay.
  fs::remove(file, ec);
  if (ec) return Status::failure("cannot remove " + file.string() + ": " + ec.message(), ec.value());
  return Status::success();
}

Status FolderWatchSession::readApplicationContext(std::optional<Payload>& out) const {
  // Cleared first, so an old payload cannot survive a failure. Success with an empty out means no
  // context has been written.
  out.reset();
  const fs::path file = directory() / kApplicationContextFile;
  if (!fileExists(file)) return Status::success();
  std::string text;
  Status read = foundation::readFile(file, text);
  if (!read) return read;
  std::string problem;
  out = parsePayload(text, &problem);
  if (!out) return Status::failure(file.string() + ": " + problem);
  return Status::success();
}

std::vector<QueuedTransfer> FolderWatchSession::queuedUserInfo() const {
  const fs::path queue = directory() / kUserInfoDirectory;
  // By sequence first, so the order holds even past the padded width.
  std::vector<std::pair<unsigned long long, std::string>> names;
  std::error_code ec;
  for (fs::directory_iterator it(queue, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (auto sequence = sequenceOf(name)) names.emplace_back(*sequence, std::move(name));
  }
  // Compares numbers, then names for equal numbers. As text, "1000000000000-" would come before
  // "999999999999-".
  std::sort(names.begin(), names.end());
  std::vector<QueuedTransfer> transfers;
  transfers.reserve(names.size());
  for (auto& [sequence, name] : names) {
    QueuedTransfer transfer;
    std::string text;
    Status read = foundation::readFile(queue / name, text);
    // A file that cannot be read or parsed stays in the list with its problem and no payload, so
    // one bad file does not hide the others.
    if (!read) {
      transfer.problem = read.message;
    } else {
      transfer.payload = parsePayload(text, &transfer.problem);
    }
    transfer.fileName = std::move(name);
    transfers.push_back(std::move(transfer));
  }
  return transfers;
}

WatchSession& defaultSession() {
  // Created once on first use, even with several threads calling. Since it is not destroyed,
  // blocks queued by notify can still use it while the program exits.
  static FolderWatchSession* session = new FolderWatchSession();  // never released
  return *session;
}

}  // namespace mensaro::watchconnectivity
