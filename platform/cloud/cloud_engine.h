#pragma once
// CloudEngine: the working part of a CloudDatabase, the same for every backend.
//
// Two threads of its own, each with its own connection:
// - the worker applies writes in the order issued and answers reads (so a
//   read sees the writes issued before it); its handlers run there;
// - the observer follows the change log (woken by the worker after each
//   commit, by the backend's change signal for other processes' writes, or
//   after the backend's poll interval), re-reads every observed place that a
//   change touched (the place, anything above or below it) and calls its
//   handlers when the value really changed.
//
// With an outbox (outbox.h), a write that finds the cloud unreachable is kept
// there instead of given up, and so is every later write until sendOutbox()
// has sent them all, so the writes reach the cloud in the order they were
// made. Once unreachable, the engine does not try again in this process:
// writes go straight to the outbox and reads fail at once.
//
// Owned through a shared_ptr by its CloudDatabase; refs hold it weakly. All
// functions may be called from any thread; close() must not be called from
// the engine's own threads.

#include "platform/cloud/backend.h"
#include "platform/cloud/cloud_snapshot.h"
#include "platform/cloud/outbox.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace mensaro::cloud {

class CloudEngine {
 public:
  explicit CloudEngine(std::unique_ptr<Backend> backend);
  ~CloudEngine();
  CloudEngine(const CloudEngine&) = delete;
  CloudEngine& operator=(const CloudEngine&) = delete;

  // `path` is a tree path (tree_path.h); `key` its last key for snapshots.
  // A null value removes the place.
  void write(std::string path, CloudValue value, CloudCompletion completion);
  void read(std::string path, std::string key, CloudReadOptions options, CloudHandler handler);
  void observe(std::string path, std::string key, CloudHandler handler);
  void removeObservers(const std::string& path);
  // Hands `error` to `handler` on the worker (at once when closed).
  void reportError(CloudHandler handler, CloudError error);
  // Waits until the writes issued so far are applied (not on the worker).
  void flush();
  // Applies the writes still queued, fails the waiting reads, stops the
  // threads. Later calls do nothing; later operations are refused.
  void close();

  // Keeps writes that cannot reach the cloud in `outbox` from now on.
  void enableOutbox(Outbox outbox);
  // Sends the kept writes, oldest first, removing each once the cloud has
  // applied it; stops at the first that finds the cloud unreachable. Runs on
  // the worker, after the operations issued before it (not on the worker).
  OutboxReport sendOutbox();
  // Why writes of this process go to the outbox (the cloud unreachable, or a
  // write refused); empty while they reach the cloud.
  std::string keptBecause() const;
  // Called after each kept write the cloud applied, before it is removed from
  // the outbox (fault-injection tests stop the process there).
  void setAfterOutboxSendForTesting(std::function<void(std::int64_t id)> hook);

 private:
  struct Job;
  struct Observer;
  enum class WriteOutcome { applied, unreachable, refused, failed };

  // Queues `job` for the worker; false (and `job` left as it was) when the
  // engine is closed.
  bool enqueue(Job& job);
  void workerLoop();
  void runJob(Job& job, bool closing);
  Connection* workerConnection(foundation::Status& status);
  WriteOutcome applyWrite(const std::string& path, const CloudValue& value, foundation::Status& status);
  void runWrite(Job& job);
  void keepBecause(const foundation::Status& status, WriteOutcome outcome);
  OutboxReport runSendOutbox();

  void observerLoop();
  void wake();
  void drainWake();
  bool waitObserver(int timeoutMs);

  std::unique_ptr<Backend> backend_;
  int wakeFd_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::deque<Job> jobs_;
  bool closed_ = false;          // no new operations
  bool stopWorker_ = false;
  bool stopObserver_ = false;
  std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;
  std::uint64_t nextObserverId_ = 1;

  // Guarded by mutex_:
  std::optional<Outbox> outbox_;
  std::function<void(std::int64_t)> afterOutboxSend_;
  bool keeping_ = false;        // writes join the outbox behind earlier ones
  bool unreachable_ = false;    // no more connection attempts in this process
  std::string keptBecause_;

  std::unique_ptr<Connection> workerConnection_;  // worker thread only
  std::thread worker_;
  std::thread observer_;
};

}  // namespace mensaro::cloud
