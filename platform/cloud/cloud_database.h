#pragma once
// CloudDatabase: the process's way into the household's cloud tree.
//
// Most code uses the process-wide database through the static functions:
//
//   CloudDatabase::configure();                           // first call configures
//   CloudDatabase::useSharedSignInGroup("group.mensaro.contents");
//   CloudDatabase::root().child("messages").child(uid).getValue(...);
//
// Where the tree lives comes from MENSARO_CLOUD_URL: "sqlite:PATH", or
// "postgresql://…" (also "postgres://…"); unset means the embedded file
// paths::cloudDatabaseFile(), shared by every process of the machine.
//
// Tests and tools may open a database of their own with open(); it is owned by
// the caller, and closing it (destroying it) applies the writes already issued,
// fails the reads still waiting, and stops its threads. Do not destroy a
// database from inside one of its handlers.
//
// All functions may be called from any thread.

#include "platform/cloud/cloud_location.h"
#include "platform/cloud/cloud_ref.h"
#include "platform/cloud/outbox.h"
#include "platform/foundation/status.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mensaro::cloud {

class CloudDatabase {
 public:
  // The process-wide database. The first call configures it from the
  // environment; later calls do nothing.
  static void configure();
  // Records the app group whose sign-in state the process shares. The tree
  // needs no sign-in on this machine; errors are ignored.
  static void useSharedSignInGroup(const std::string& group);
  // Reference to the root of the process-wide tree (configures it if needed).
  static CloudRef root();
  // The process-wide database (configures it if needed).
  static CloudDatabase& shared();
  // Closes the process-wide database (tests): writes issued so far are applied
  // first; the next configure() reads the environment again.
  static void resetForTesting();

  // A database of the caller's own at `location`. Returns nullptr, with the
  // reason in `status`, when the location cannot be used. Connecting happens
  // on the database's threads; failures show up as read errors.
  static std::unique_ptr<CloudDatabase> open(const CloudLocation& location,
                                             foundation::Status* status = nullptr);

  ~CloudDatabase();
  CloudDatabase(const CloudDatabase&) = delete;
  CloudDatabase& operator=(const CloudDatabase&) = delete;

  // Reference to the root of this database's tree.
  CloudRef reference() const;
  // Blocks until every write issued before the call has been applied or given
  // up. Returns at once when called from one of the database's handlers.
  void flush();
  const CloudLocation& location() const { return location_; }

  // The offline write queue (outbox.h), made durable in `file`: from now on a
  // write that cannot reach the cloud is kept there, with every later write of
  // the process behind it, instead of being given up. False (and nothing
  // changes) for a database whose location is unusable: those writes are
  // refused, not kept.
  bool enableOutbox(const std::filesystem::path& file);
  // Sends the kept writes in order, before anything issued after this call;
  // blocks until done or the cloud proves unreachable.
  OutboxReport sendOutbox();
  // Why writes of this process go to the outbox ("cloud unreachable: …");
  // empty while they reach the cloud.
  std::string keptBecause() const;
  // After each kept write the cloud applied, before its removal from the
  // outbox (fault-injection tests end the process there).
  void setAfterOutboxSendForTesting(std::function<void(std::int64_t id)> hook);

 private:
  CloudDatabase(CloudLocation location, std::shared_ptr<CloudEngine> engine);

  CloudLocation location_;
  std::shared_ptr<CloudEngine> engine_;
  bool usable_ = true;
};

}  // namespace mensaro::cloud
