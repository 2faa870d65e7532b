/*
 * Callers push operations onto pending_ and workers take them from the front, running them with
 * mutex_ released. Work is finished when pending_ is empty and running_ is zero, which is what
 * waiters sleep on. The destructor waits for that first, then sets stopping_ so that idle workers
 * return and can be joined.
 */
#include "platform/dispatch/operation_queue.h"

#include <algorithm>

namespace mensaro::dispatch {

// A maximum below one becomes one; with no worker, waiting would never end.
OperationQueue::OperationQueue(int maxConcurrentOperationCount)
    : maxConcurrent_(std::max(1, maxConcurrentOperationCount)) {}

OperationQueue::~OperationQueue() {
  waitUntilAllOperationsAreFinished();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void OperationQueue::addOperation(std::function<void()> operation) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(operation));
    // Workers are started as work arrives, never more than the maximum.
    if (static_cast<int>(workers_.size()) < maxConcurrent_ &&
        static_cast<int>(workers_.size()) - running_ < static_cast<int>(pending_.size())) {
      // Reached when idle workers are fewer than pending operations: 2 workers, 1 running and 2
      // pending start a third.
      workers_.emplace_back([this] { workerLoop(); });
    }
  }
  workAvailable_.notify_one();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(mutex_);
  allDone_.wait(lock, [this] { return pending_.empty() && running_ == 0; });
}

void OperationQueue::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workAvailable_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, and nothing left
    std::function<void()> operation = std::move(pending_.front());
    pending_.pop_front();
    ++running_;
    lock.unlock();
    try {
      operation();
    } catch (...) {
      // An operation's failure is its own business; the queue keeps going.
    }
    // Destroys the captures off the lock and before the operation counts as finished.
    operation = nullptr;
    lock.lock();
    --running_;
    if (pending_.empty() && running_ == 0) allDone_.notify_all();
  }
}

}  // namespace mensaro::dispatch
