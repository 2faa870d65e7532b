/*
 * Turns public calls into Jobs that one worker thread takes from a queue and runs on its own
 * connection, while a second thread compares observed places with the values it last delivered.
 * Callers and both threads share the queue, the observer map and the outbox state under one mutex,
 * which is released before a handler or completion runs so that it may call the engine again. An
 * eventfd cuts the observer thread's waits short when an observer is added, a write is applied or
 * the engine closes. close() ends the observer thread first, then lets the worker empty the queue.
 */
#include "platform/cloud/cloud_engine.h"

#include "platform/cloud/leaf_rows.h"
#include "platform/cloud/tree_path.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

namespace mensaro::cloud {
namespace {

constexpr int kWriteAttempts = 3;
constexpr int kChangeBatchLimit = 1000;
constexpr int kMaxRetryMs = 2000;
constexpr int kOutboxBatch = 100;

// Shows the empty path as "/", the same text CloudRef::path() gives for a ref without keys.
std::string displayPath(const std::string& path) { return path.empty() ? "/" : path; }

CloudError placeError(const std::string& path, const foundation::Status& status) {
  return CloudError{displayPath(path) + ": " + status.message};
}

}  // namespace

// One queued operation; `kind` decides which of the other fields are filled. A write carries
// `value` and `completion`, a read `key`, `options` and `handler`, and a marker only the promise
// `done`.
struct CloudEngine::Job {
  enum class Kind { write, read, marker, error, sendOutbox };
  Kind kind = Kind::marker;
  std::string path;
  std::string key;
  CloudReadOptions options;  // reads
  CloudValue value;
  CloudCompletion completion;
  CloudHandler handler;
  std::shared_ptr<std::promise<void>> done;
  std::shared_ptr<std::promise<OutboxReport>> report;  // sendOutbox
  CloudError error;
};

// Held by shared_ptr because the observer thread works on a copied list: an entry erased from the
// map must outlive that pass, and `removed` tells the pass to skip it.
struct CloudEngine::Observer {
  std::string path;
  std::string key;
  CloudHandler handler;
  // Guarded by the engine's mutex:
  std::optional<CloudValue> delivered;  // the last value handed over
  // Starts true so that a new observer gets a first value without any change in the log, and stays
  // true after a failed read so that the place is read again.
  bool needsRead = true;
  bool errorReported = false;           // an error was handed over since
  bool removed = false;
};

CloudEngine::CloudEngine(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
  // The descriptor must exist before the observer thread starts to poll it. Non-blocking matters
  // to drainWake(), which also runs after a plain timeout, when the counter is zero and a blocking
  // read would hang the thread.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  worker_ = std::thread([this] { workerLoop(); });
  observer_ = std::thread([this] { observerLoop(); });
}

CloudEngine::~CloudEngine() { close(); }

// A second call returns at once, even while the first is still joining the threads.
void CloudEngine::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // From here enqueue() refuses jobs, and the worker, which copies this flag with each job,
    // fails queued reads but still applies queued writes.
    closed_ = true;
    stopObserver_ = true;
  }
  wake();
  if (observer_.joinable()) observer_.join();
  {
    // Set under the mutex so that the worker cannot test its wait condition, miss the change and
    // then sleep through the notification.
    std::lock_guard lock(mutex_);
    stopWorker_ = true;
  }
  workAvailable_.notify_all();
  if (worker_.joinable()) worker_.join();
  // The worker thread has ended, so this thread may now release the connection that belonged to
  // it.
  workerConnection_.reset();
  std::lock_guard lock(mutex_);
  observers_.clear();
  // No thread can still write to the descriptor: both engine threads are joined, and observe()
  // calls wake() only after seeing closed_ false under this mutex.
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
}

bool CloudEngine::enqueue(Job& job) {
  std::lock_guard lock(mutex_);
  // The test and the push share one lock, so close() cannot fall between them. Every accepted job
  // is therefore run before the worker exits, which flush() and sendOutbox() rely on when they
  // wait for their promises.
  if (closed_) return false;
  jobs_.push_back(std::move(job));
  workAvailable_.notify_one();
  return true;
}

void CloudEngine::write(std::string path, CloudValue value, CloudCompletion completion) {
  Job job;
  job.kind = Job::Kind::write;
  job.path = std::move(path);
  job.value = std::move(value);
  job.completion = std::move(completion);
  // A refused job has not been moved from, so its path and completion are still usable below. The
  // completion then runs on the caller's thread instead of the worker.
  if (enqueue(job)) return;
  std::fprintf(stderr, "cloud: database closed; write at %s dropped\n", displayPath(job.path).c_str());
  if (job.completion) job.completion(CloudError{displayPath(job.path) + ": cloud database closed"});
}

void CloudEngine::read(std::string path, std::string key, CloudReadOptions options,
                       CloudHandler handler) {
  Job job;
  job.kind = Job::Kind::read;
  job.path = std::move(path);
  job.key = std::move(key);
  job.options = std::move(options);
  job.handler = std::move(handler);
  if (enqueue(job)) return;
  job.handler(CloudError{displayPath(job.path) + ": cloud database closed"}, std::nullopt);
}

// Registers directly instead of through the job queue, so the first value may predate writes that
// are still queued; once applied, those wake the observer thread for another look.
void CloudEngine::observe(std::string path, std::string key, CloudHandler handler) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      auto observer = std::make_shared<Observer>();
      observer->path = std::move(path);
      observer->key = std::move(key);
      observer->handler = std::move(handler);
      observers_.emplace(nextObserverId_++, std::move(observer));
      wake();
      return;
    }
  }
  handler(CloudError{displayPath(path) + ": cloud database closed"}, std::nullopt);
}

// Matches the exact path only; observers above or below it stay. Handlers run outside the mutex,
// so a call already under way can still finish after this returns.
void CloudEngine::removeObservers(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = observers_.begin(); it != observers_.end();) {
    if (it->second->path == path) {
      it->second->removed = true;
      it = observers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Going through the queue keeps the handler from running inside the caller's own call and places
// it behind the operations issued earlier.
void CloudEngine::reportError(CloudHandler handler, CloudError error) {
  Job job;
  job.kind = Job::Kind::error;
  job.handler = std::move(handler);
  job.error = std::move(error);
  if (enqueue(job)) return;
  job.handler(std::move(job.error), std::nullopt);
}

void CloudEngine::flush() {
  // The worker would wait for a marker that only it can run, so a call from a handler on that
  // thread returns without waiting.
  if (std::this_thread::get_id() == worker_.get_id()) return;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  Job job;
  // Jobs run first in, first out, so the marker is reached once everything queued before it has
  // been handled. With an outbox, a write that was kept there counts as handled too.
  job.kind = Job::Kind::marker;
  job.done = done;
  if (!enqueue(job)) return;
  finished.wait();
}

void CloudEngine::enableOutbox(Outbox outbox) {
  foundation::Status status;
  // Writes kept by an earlier run go first: new ones queue behind them.
  const bool holdsWrites = outbox.size(&status).value_or(1) > 0;
  std::lock_guard lock(mutex_);
  outbox_ = std::move(outbox);
  keeping_ = keeping_ || holdsWrites;
}

// Blocks the caller until the worker has reached and finished this job; writes issued meanwhile
// queue behind it.
OutboxReport CloudEngine::sendOutbox() {
  auto report = std::make_shared<std::promise<OutboxReport>>();
  auto answer = report->get_future();
  Job job;
  job.kind = Job::Kind::sendOutbox;
  job.report = report;
  if (!enqueue(job)) {
    OutboxReport closed;
    closed.status = foundation::Status::failure("cloud database closed");
    return closed;
  }
  return answer.get();
}

std::string CloudEngine::keptBecause() const {
  std::lock_guard lock(mutex_);
  return keptBecause_;
}

void CloudEngine::setAfterOutboxSendForTesting(std::function<void(std::int64_t id)> hook) {
  std::lock_guard lock(mutex_);
  afterOutboxSend_ = std::move(hook);
}

// ---- worker ---------------------------------------------------------------

void CloudEngine::workerLoop() {
  for (;;) {
    Job job;
    bool closing;
    {
      std::unique_lock lock(mutex_);
      // A stop request alone does not end the loop: it returns only with an empty queue, so
      // whatever was queued before close() still runs.
      workAvailable_.wait(lock, [&] { return !jobs_.empty() || stopWorker_; });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      closing = closed_;
    }
    // Runs without the mutex, since handlers may call write() or read(), which lock it again, and
    // std::mutex is not recursive.
    runJob(job, closing);
  }
}

// Connects on first use and again after a caller has reset the connection. The pointer is valid
// until that reset; on failure it is null and `status` holds the reason.
Connection* CloudEngine::workerConnection(foundation::Status& status) {
  if (!workerConnection_) {
    auto result = backend_->connect(false);
    if (!result.value) {
      status = result.status;
      return nullptr;
    }
    workerConnection_ = std::move(*result.value);
  }
  return workerConnection_.get();
}

void CloudEngine::runJob(Job& job, bool closing) {
  switch (job.kind) {
    case Job::Kind::marker:
      job.done->set_value();
      return;
    case Job::Kind::error:
      job.handler(std::move(job.error), std::nullopt);
      return;
    case Job::Kind::read: {
      if (closing) {
        job.handler(CloudError{displayPath(job.path) + ": cloud database closed"}, std::nullopt);
        return;
      }
      {
        std::unique_lock lock(mutex_);
        // Only keepBecause() sets this flag, and it is called only when an outbox exists; without
        // one, each read tries to connect again.
        if (unreachable_) {
          std::string reason = keptBecause_;
          // The handler may call back into the engine, so the lock must be gone before it runs.
          lock.unlock();
          job.handler(CloudError{displayPath(job.path) + ": " + reason}, std::nullopt);
          return;
        }
      }
      foundation::Status status;
      // A connection the server dropped since its last use gets one more try.
      for (int attempt = 0; attempt < 2; ++attempt) {
        Connection* connection = workerConnection(status);
        if (!connection) {
          // With an outbox, the writes that follow need not try again.
          bool keeping;
          {
            std::lock_guard lock(mutex_);
            keeping = outbox_.has_value();
          }
          if (keeping) keepBecause(status, WriteOutcome::unreachable);
          break;
        }
        auto result = connection->read(job.path, job.options);
        if (result.value) {
          job.handler(std::nullopt, CloudSnapshot(job.key, std::move(*result.value)));
          return;
        }
        status = result.status;
        // An error on a connection that still works is final. Only a broken one is dropped, so
        // that the second pass connects afresh.
        if (!result.broken) break;
        workerConnection_.reset();
      }
      job.handler(placeError(job.path, status), std::nullopt);
      return;
    }
    case Job::Kind::write:
      runWrite(job);
      return;
    case Job::Kind::sendOutbox:
      job.report->set_value(runSendOutbox());
      return;
  }
}

// Tries one write and sorts the result: `refused` and `failed` come from a connection that still
// answers and end the attempts at once, while `unreachable` means that no attempt got through.
// `status` holds the last error unless the write was applied.
CloudEngine::WriteOutcome CloudEngine::applyWrite(const std::string& path, const CloudValue& value,
                                                  foundation::Status& status) {
  // Without an outbox a write is retried before it is given up; with one, a
  // dropped connection gets one fresh try and anything else waits there.
  bool patient;
  {
    std::lock_guard lock(mutex_);
    patient = !outbox_;
  }
  const int attempts = patient ? kWriteAttempts : 2;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Pauses 200 ms before the second attempt and 400 ms before the third; the first starts at
    // once.
    if (attempt > 0 && patient) std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    Connection* connection = workerConnection(status);
    if (!connection) {
      if (!patient) return WriteOutcome::unreachable;
      continue;
    }
    auto result = connection->replace(path, value, recordAuthor(value));
    if (result.value) {
      wake();  // this process's observers look at once
      return WriteOutcome::applied;
    }
    status = result.status;
    if (result.refused) {
      std::fprintf(stderr, "cloud: %s\n", status.message.c_str());
      return WriteOutcome::refused;
    }
    if (!result.broken) return WriteOutcome::failed;  // retrying would not help
    // Makes workerConnection() open a new connection on the next attempt instead of handing back
    // the broken one.
    workerConnection_.reset();
  }
  return WriteOutcome::unreachable;
}

void CloudEngine::keepBecause(const foundation::Status& status, WriteOutcome outcome) {
  const bool unreachable = outcome == WriteOutcome::unreachable;
  std::lock_guard lock(mutex_);
  // A write the server refused for good waits in the outbox without holding
  // back the writes behind it; anything else keeps the order.
  if (outcome != WriteOutcome::refused) keeping_ = true;
  if (unreachable) unreachable_ = true;
  // The first reason stays, except that an unreachable cloud replaces whatever stood there: "cloud
  // refused a write: …" can become "cloud unreachable: …", but a later refusal does not change it
  // back.
  if (keptBecause_.empty() || unreachable) {
    keptBecause_ = (unreachable ? "cloud unreachable: " : "cloud refused a write: ") + status.message;
  }
}

// Decides between the cloud and the outbox. Without an outbox the completion gets the final
// result; with one, a write that is not applied is appended, and the reason recorded by
// keepBecause() steers the writes after it.
void CloudEngine::runWrite(Job& job) {
  std::optional<Outbox> outbox;
  bool keep;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy so that append() below runs without holding the mutex.
    outbox = outbox_;
    keep = outbox && (keeping_ || unreachable_);
  }
  foundation::Status status;
  if (!keep) {
    const WriteOutcome outcome = applyWrite(job.path, job.value, status);
    if (outcome == WriteOutcome::applied) {
      if (job.completion) job.completion(std::nullopt);
      return;
    }
    if (!outbox) {
      if (outcome == WriteOutcome::refused) {
        if (job.completion) job.completion(CloudError{status.message, true});
        return;
      }
      std::fprintf(stderr, "cloud: write at %s failed: %s\n", displayPath(job.path).c_str(),
                   status.message.c_str());
      if (job.completion) job.completion(placeError(job.path, status));
      return;
    }
    keepBecause(status, outcome);
  }
  // Behind the writes already kept, in the order issued.
  if (foundation::Status kept = outbox->append(job.path, job.value); !kept) {
    std::fprintf(stderr, "cloud: write at %s lost: %s\n", displayPath(job.path).c_str(),
                 kept.message.c_str());
    if (job.completion) job.completion(placeError(job.path, kept));
    return;
  }
  // The completion gets an error although the write is stored, because an empty error is reserved
  // for writes the cloud has applied.
  if (job.completion) job.completion(CloudError{displayPath(job.path) + ": kept in the outbox"});
}

// Pages through the outbox by entry id, sending and then removing each entry. It runs on the
// worker like runWrite(), so no write of this engine is appended or sent while it works.
OutboxReport CloudEngine::runSendOutbox() {
  OutboxReport report;
  std::optional<Outbox> outbox;
  std::function<void(std::int64_t)> afterSend;
  {
    std::lock_guard lock(mutex_);
    outbox = outbox_;
    afterSend = afterOutboxSend_;
    report.reachable = !unreachable_;
  }
  if (!outbox) return report;
  auto finish = [&] {
    foundation::Status status;
    report.kept = outbox->size(&status).value_or(0);
    // Keeps an earlier failure: a count that fails as well must not hide why the run stopped.
    if (!status && report.status) report.status = status;
    return report;
  };
  if (!report.reachable) return finish();

  // Without this cursor, refused entries, which stay in the outbox, would be fetched again without
  // end. With entries 1, 2 and 3 and 2 refused, 1 and 3 are removed, `after` becomes 3, the next
  // batch is empty and the report says sent 2, refused 1, kept 1.
  std::int64_t after = 0;  // entries up to here were sent or stay refused
  for (;;) {
    auto entries = outbox->front(kOutboxBatch, after, &report.status);
    if (!entries) return finish();
    if (entries->empty()) {
      std::lock_guard lock(mutex_);
      // Only refused entries can be left behind the cursor, and those do not hold back others, so
      // later writes may go straight to the cloud again.
      keeping_ = false;
      return finish();
    }
    for (const OutboxEntry& entry : *entries) {
      after = entry.id;
      foundation::Status status;
      const WriteOutcome outcome = applyWrite(entry.path, entry.value, status);
      if (outcome == WriteOutcome::refused) {
        // The server will not take it (no right, too large): it stays kept,
        // said on every run, and the writes behind it still go out.
        keepBecause(status, outcome);
        ++report.refused;
        continue;
      }
      if (outcome != WriteOutcome::applied) {
        // Kept, and everything behind it, so the order holds; the next run
        // tries again.
        const bool unreachable = outcome == WriteOutcome::unreachable;
        keepBecause(status, outcome);
        report.reachable = !unreachable;
        // A write that failed on a working connection is counted here too, but unlike a refused
        // one it ends the run.
        if (!unreachable) ++report.refused;
        return finish();
      }
      ++report.sent;
      if (afterSend) afterSend(entry.id);
      // A crash before this removal sends the entry again next time: the same
      // value at the same place, so nothing is added twice.
      if (foundation::Status removed = outbox->remove(entry.id); !removed) {
        report.status = removed;
        std::lock_guard lock(mutex_);
        // The entry is applied but still stored, so the next run sends it again. Later writes must
        // queue behind it, or that old value would overwrite a newer one at the same place.
        keeping_ = true;
        return finish();
      }
    }
  }
}

// ---- observer -------------------------------------------------------------

void CloudEngine::wake() {
  std::uint64_t one = 1;
  // The eventfd adds up its writes, so several wakes before a drain lead to one pass of the
  // observer loop.
  if (wakeFd_ >= 0) [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void CloudEngine::drainWake() {
  std::uint64_t count;
  // Reading resets the counter to zero; left undrained, the descriptor would stay readable and end
  // the next wait at once.
  [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
}

// True when a wake is pending, false on timeout or error; -1 waits without limit. The wake is not
// consumed, so callers follow with drainWake().
bool CloudEngine::waitObserver(int timeoutMs) {
  pollfd fd{wakeFd_, POLLIN, 0};
  return ::poll(&fd, 1, timeoutMs) > 0;
}

void CloudEngine::observerLoop() {
  // Each pass copies the observer list, makes sure of a connection, marks the places that changes
  // touched, reads those and then waits. A failure at any step goes through `fail` and starts the
  // next pass with a pause.
  std::unique_ptr<Connection> connection;
  std::int64_t lastSequence = 0;
  bool haveSequence = false;  // lastSequence holds the baseline
  int retryMs = 0;

  // Hands `status` to every observer that has not heard of a failure since its
  // last value, and plans a retry.
  auto fail = [&](const foundation::Status& status, bool broken,
                  const std::vector<std::shared_ptr<Observer>>& affected) {
    if (broken) connection.reset();
    // Doubles the pause from failure to failure: 0 becomes 100, then 200, 400, 800, 1600 and at
    // last 2000 ms, where it stays.
    retryMs = std::clamp(retryMs * 2, 100, kMaxRetryMs);
    for (const auto& observer : affected) {
      {
        std::lock_guard lock(mutex_);
        if (observer->removed || observer->errorReported) continue;
        observer->errorReported = true;
      }
      observer->handler(placeError(observer->path, status), std::nullopt);
    }
  };

  for (;;) {
    std::vector<std::shared_ptr<Observer>> active;
    {
      std::lock_guard lock(mutex_);
      if (stopObserver_) return;
      // A copy lets the pass run without the mutex and lets handlers add or remove observers
      // meanwhile.
      for (const auto& [id, observer] : observers_) active.push_back(observer);
    }
    if (active.empty()) {
      // Nobody to tell: sleep until an observer arrives; the first read then
      // sets the baseline.
      haveSequence = false;
      waitObserver(-1);
      // Drained before the list is copied again: observe() inserts first and wakes second, so a
      // wake consumed here belongs to an observer the next copy will find.
      drainWake();
      continue;
    }
    if (retryMs > 0) {
      // A wake ends the pause early, so a new observer or an applied write also brings the retry
      // forward.
      waitObserver(retryMs);
      drainWake();
      std::lock_guard lock(mutex_);
      if (stopObserver_) return;
    }

    if (!connection) {
      auto result = backend_->connect(true);
      if (!result.value) {
        fail(result.status, true, active);
        continue;
      }
      connection = std::move(*result.value);
    }

    // Which places may have changed since the last look.
    if (!haveSequence) {
      // The baseline is taken before the places are read. A change landing in between shows up in
      // the next batch and causes one more read, whereas the opposite order could miss it.
      auto latest = connection->latestSequence();
      if (!latest.value) {
        fail(latest.status, latest.broken, active);
        continue;
      }
      lastSequence = *latest.value;
      haveSequence = true;
      std::lock_guard lock(mutex_);
      for (const auto& observer : active) observer->needsRead = true;
    } else {
      auto batch = connection->changesSince(lastSequence, kChangeBatchLimit);
      if (!batch.value) {
        fail(batch.status, batch.broken, active);
        continue;
      }
      std::lock_guard lock(mutex_);
      for (const auto& observer : active) {
        // An incomplete list may leave out a change at any path, so every observed place is read
        // again.
        if (!batch.value->complete) {
          observer->needsRead = true;
          continue;
        }
        for (const auto& change : batch.value->changes) {
          if (pathsOverlap(observer->path, change.path)) {
            observer->needsRead = true;
            break;
          }
        }
      }
      // May advance before the reads succeed, because needsRead already remembers which places are
      // still owed one.
      lastSequence = batch.value->lastSequence;
    }

    // Read each touched place once and tell the observers whose value moved.
    std::map<std::string, std::vector<std::shared_ptr<Observer>>> byPlace;
    {
      std::lock_guard lock(mutex_);
      for (const auto& observer : active) {
        // Grouping by path lets several observers of one place share a single read and see the
        // same value.
        if (observer->needsRead && !observer->removed) byPlace[observer->path].push_back(observer);
      }
    }
    bool failed = false;
    for (auto& [path, group] : byPlace) {
      auto result = connection->read(path, {});
      if (!result.value) {
        // Tells only the observers of this place; those in groups not yet reached keep needsRead
        // and are served after the retry.
        fail(result.status, result.broken, group);
        failed = true;
        break;
      }
      for (const auto& observer : group) {
        {
          std::lock_guard lock(mutex_);
          observer->needsRead = false;
          if (observer->removed) continue;
          // `delivered` is empty at first, so the first value is handed over even when it is null;
          // after that an equal value is dropped.
          if (observer->delivered && *observer->delivered == *result.value) continue;
          observer->delivered = *result.value;
          // Cleared only with a changed value: an observer that recovers to the same value hears
          // nothing, and nothing of a further failure either.
          observer->errorReported = false;
        }
        observer->handler(std::nullopt, CloudSnapshot(observer->key, *result.value));
      }
    }
    if (failed) continue;
    // Reset only after a pass without failure, so repeated read errors keep lengthening the pause
    // even when connecting works.
    retryMs = 0;

    connection->waitForChange(wakeFd_, backend_->pollIntervalMs());
    drainWake();
  }
}

}  // namespace mensaro::cloud
