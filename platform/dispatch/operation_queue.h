#pragma once
// A bounded executor: runs added operations on worker threads, at most
// maxConcurrentOperationCount at once, in the order added. The save pipeline
// writes its files through one of these (8 at a time).
//
// Owned by the caller; the destructor waits for every operation to finish.
// addOperation() and waitUntilAllOperationsAreFinished() may be called from any
// thread, but not from inside an operation of the same queue.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mensaro::dispatch {

class OperationQueue {
 public:
  explicit OperationQueue(int maxConcurrentOperationCount);
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  int maxConcurrentOperationCount() const { return maxConcurrent_; }
  void addOperation(std::function<void()> operation);
  void waitUntilAllOperationsAreFinished();

 private:
  void workerLoop();

  const int maxConcurrent_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable allDone_;
  std::deque<std::function<void()>> pending_;
  std::vector<std::thread> workers_;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace mensaro::dispatch
