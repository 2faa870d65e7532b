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

std::string displayPath(const std::string& path) { return path.empty() ? "/" : path; }

CloudError placeError(const std::string& path, const foundation::Status& status) {
  return CloudError{displayPath(path) + ": " + status.message};
}

}  // namespace

struct CloudEngine::Job {
  enum class Kind { write, read, marker, error };
  Kind kind = Kind::marker;
  std::string path;
  std::string key;
  CloudReadOptions options;  // reads
  CloudValue value;
  CloudCompletion completion;
  CloudHandler handler;
  std::shared_ptr<std::promise<void>> done;
  CloudError error;
};

struct CloudEngine::Observer {
  std::string path;
  std::string key;
  CloudHandler handler;
  // Guarded by the engine's mutex:
  std::optional<CloudValue> delivered;  // the last value handed over
  bool needsRead = true;
  bool errorReported = false;           // an error was handed over since
  bool removed = false;
};

CloudEngine::CloudEngine(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  worker_ = std::thread([this] { workerLoop(); });
  observer_ = std::thread([this] { observerLoop(); });
}

CloudEngine::~CloudEngine() { close(); }

void CloudEngine::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    stopObserver_ = true;
  }
  wake();
  if (observer_.joinable()) observer_.join();
  {
    std::lock_guard lock(mutex_);
    stopWorker_ = true;
  }
  workAvailable_.notify_all();
  if (worker_.joinable()) worker_.join();
  workerConnection_.reset();
  std::lock_guard lock(mutex_);
  observers_.clear();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
}

bool CloudEngine::enqueue(Job& job) {
  std::lock_guard lock(mutex_);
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

void CloudEngine::reportError(CloudHandler handler, CloudError error) {
  Job job;
  job.kind = Job::Kind::error;
  job.handler = std::move(handler);
  job.error = std::move(error);
  if (enqueue(job)) return;
  job.handler(std::move(job.error), std::nullopt);
}

void CloudEngine::flush() {
  if (std::this_thread::get_id() == worker_.get_id()) return;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  Job job;
  job.kind = Job::Kind::marker;
  job.done = done;
  if (!enqueue(job)) return;
  finished.wait();
}

// ---- worker ---------------------------------------------------------------

void CloudEngine::workerLoop() {
  for (;;) {
    Job job;
    bool closing;
    {
      std::unique_lock lock(mutex_);
      workAvailable_.wait(lock, [&] { return !jobs_.empty() || stopWorker_; });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      closing = closed_;
    }
    runJob(job, closing);
  }
}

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
      foundation::Status status;
      // A connection the server dropped since its last use gets one more try.
      for (int attempt = 0; attempt < 2; ++attempt) {
        Connection* connection = workerConnection(status);
        if (!connection) break;
        auto result = connection->read(job.path, job.options);
        if (result.value) {
          job.handler(std::nullopt, CloudSnapshot(job.key, std::move(*result.value)));
          return;
        }
        status = result.status;
        if (!result.broken) break;
        workerConnection_.reset();
      }
      job.handler(placeError(job.path, status), std::nullopt);
      return;
    }
    case Job::Kind::write: {
      foundation::Status status;
      for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        Connection* connection = workerConnection(status);
        if (!connection) continue;
        auto result = connection->replace(job.path, job.value, recordAuthor(job.value));
        if (result.value) {
          wake();  // this process's observers look at once
          if (job.completion) job.completion(std::nullopt);
          return;
        }
        status = result.status;
        if (result.refused) {
          std::fprintf(stderr, "cloud: %s\n", status.message.c_str());
          if (job.completion) job.completion(CloudError{status.message, true});
          return;
        }
        if (!result.broken) break;  // retrying would not help
        workerConnection_.reset();
      }
      std::fprintf(stderr, "cloud: write at %s failed: %s\n", displayPath(job.path).c_str(),
                   status.message.c_str());
      if (job.completion) job.completion(placeError(job.path, status));
      return;
    }
  }
}

// ---- observer -------------------------------------------------------------

void CloudEngine::wake() {
  std::uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void CloudEngine::drainWake() {
  std::uint64_t count;
  [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
}

bool CloudEngine::waitObserver(int timeoutMs) {
  pollfd fd{wakeFd_, POLLIN, 0};
  return ::poll(&fd, 1, timeoutMs) > 0;
}

void CloudEngine::observerLoop() {
  std::unique_ptr<Connection> connection;
  std::int64_t lastSequence = 0;
  bool haveSequence = false;  // lastSequence holds the baseline
  int retryMs = 0;

  // Hands `status` to every observer that has not heard of a failure since its
  // last value, and plans a retry.
  auto fail = [&](const foundation::Status& status, bool broken,
                  const std::vector<std::shared_ptr<Observer>>& affected) {
    if (broken) connection.reset();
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
      for (const auto& [id, observer] : observers_) active.push_back(observer);
    }
    if (active.empty()) {
      // Nobody to tell: sleep until an observer arrives; the first read then
      // sets the baseline.
      haveSequence = false;
      waitObserver(-1);
      drainWake();
      continue;
    }
    if (retryMs > 0) {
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
      lastSequence = batch.value->lastSequence;
    }

    // Read each touched place once and tell the observers whose value moved.
    std::map<std::string, std::vector<std::shared_ptr<Observer>>> byPlace;
    {
      std::lock_guard lock(mutex_);
      for (const auto& observer : active) {
        if (observer->needsRead && !observer->removed) byPlace[observer->path].push_back(observer);
      }
    }
    bool failed = false;
    for (auto& [path, group] : byPlace) {
      auto result = connection->read(path, {});
      if (!result.value) {
        fail(result.status, result.broken, group);
        failed = true;
        break;
      }
      for (const auto& observer : group) {
        {
          std::lock_guard lock(mutex_);
          observer->needsRead = false;
          if (observer->removed) continue;
          if (observer->delivered && *observer->delivered == *result.value) continue;
          observer->delivered = *result.value;
          observer->errorReported = false;
        }
        observer->handler(std::nullopt, CloudSnapshot(observer->key, *result.value));
      }
    }
    if (failed) continue;
    retryMs = 0;

    connection->waitForChange(wakeFd_, backend_->pollIntervalMs());
    drainWake();
  }
}

}  // namespace mensaro::cloud
