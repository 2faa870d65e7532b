#pragma once
// The link to a paired watch: a session that sends dictionaries of texts to the
// watch app and tells its delegate what happens on the watch's side.
//
// WatchSession is the interface the system codes against; defaultSession() is
// the process's one session, kept over the paired-watch folder
// (folder_watch_session.h), and tests put a fake in its place. The session
// does not own its delegate: the delegate must outlive the session or unset
// itself first. A session may be called from any thread; it calls its delegate
// on a queue of its own (a global queue), never inline from a call into it.

#include "platform/foundation/user_defaults.h"

#include <map>
#include <optional>
#include <string>

namespace mensaro::watchconnectivity {

// What the system sends: texts by key.
using Payload = std::map<std::string, std::string>;
// What arrives from the watch: property-list values by key, so a value may be
// something other than a text and has to be checked.
using ReceivedDictionary = foundation::DefaultsDictionary;

enum class ActivationState { notActivated, inactive, activated };

// Why a session operation failed: a localized, one-line description.
struct SessionError {
  std::string localizedDescription;
};

class WatchSession;

class WatchSessionDelegate {
 public:
  virtual ~WatchSessionDelegate() = default;
  // Activation finished; `error` is set when it failed.
  virtual void activationDidComplete(WatchSession& session, ActivationState state,
                                     const std::optional<SessionError>& error) = 0;
  virtual void sessionDidBecomeInactive(WatchSession& session) = 0;
  virtual void sessionDidDeactivate(WatchSession& session) = 0;
  // The watch was paired or unpaired, or its app installed or removed.
  virtual void sessionWatchStateDidChange(WatchSession& session) = 0;
  virtual void didReceiveApplicationContext(WatchSession& session,
                                            const ReceivedDictionary& applicationContext) = 0;
  virtual void didReceiveUserInfo(WatchSession& session, const ReceivedDictionary& userInfo) = 0;
  // Messages that expect a reply never reach this operation.
  virtual void didReceiveMessage(WatchSession& session, const ReceivedDictionary& message) = 0;
};

class WatchSession {
 public:
  virtual ~WatchSession() = default;

  // True when this device can talk to a watch at all.
  virtual bool isSupported() const = 0;
  virtual bool isWatchAppInstalled() const = 0;

  virtual void setDelegate(WatchSessionDelegate* delegate) = 0;
  virtual WatchSessionDelegate* delegate() const = 0;

  // Starts (or restarts) the session; the delegate hears the outcome through
  // activationDidComplete.
  virtual void activate() = 0;
  virtual ActivationState activationState() const = 0;

  // Replaces the latest-state dictionary the watch reads when it wakes (any
  // context not yet delivered is dropped). An error when it was not accepted.
  virtual std::optional<SessionError> updateApplicationContext(const Payload& applicationContext) = 0;
  // Queues `userInfo` for delivery after everything queued before it. An
  // error when it could not be queued.
  virtual std::optional<SessionError> transferUserInfo(const Payload& userInfo) = 0;
};

// The process's session over the paired-watch folder. Created on first use,
// never released; always present, also where sessions are not supported.
WatchSession& defaultSession();

}  // namespace mensaro::watchconnectivity
