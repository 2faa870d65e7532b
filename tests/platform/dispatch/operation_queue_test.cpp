#include "platform/dispatch/operation_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace mensaro::dispatch {
namespace {

// Counts operations running at once. Each operation waits until `width`
// operations have entered together (or no more can come), so the measured peak
// is the queue's real limit, not an accident of timing.
struct ConcurrencyProbe {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int peak = 0;
  int started = 0;

  void operation(int width, int total) {
    std::unique_lock lock(mutex);
    ++running;
    ++started;
    peak = std::max(peak, running);
    changed.notify_all();
    // Hold until the batch this one belongs to is complete.
    const int batchEnd = std::min(total, ((started - 1) / width + 1) * width);
    changed.wait(lock, [&] { return started >= batchEnd; });
    --running;
    changed.notify_all();
  }
};

TEST(OperationQueueTest, NeverRunsMoreThanTheMaximumAtOnce) {
  struct Case {
    int maximum;
    int operations;
  };
  for (Case c : {Case{1, 20}, Case{3, 31}, Case{8, 100}}) {
    SCOPED_TRACE(c.maximum);
    ConcurrencyProbe probe;
    std::atomic<int> finished{0};
    OperationQueue queue(c.maximum);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), c.maximum);
    for (int i = 0; i < c.operations; ++i) {
      queue.addOperation([&] {
        probe.operation(c.maximum, c.operations);
        finished.fetch_add(1);
      });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(finished.load(), c.operations);
    EXPECT_EQ(probe.peak, c.maximum);  // reached, never exceeded
  }
}

TEST(OperationQueueTest, StartsOperationsInTheOrderAdded) {
  std::vector<int> order;
  std::mutex mutex;
  OperationQueue queue(1);
  for (int i = 0; i < 50; ++i) {
    queue.addOperation([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(OperationQueueTest, DestructorWaitsAndQueueIsReusableAfterWaiting) {
  std::atomic<int> count{0};
  {
    OperationQueue queue(4);
    queue.waitUntilAllOperationsAreFinished();  // nothing added: returns at once
    for (int i = 0; i < 10; ++i) queue.addOperation([&] { count.fetch_add(1); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(count.load(), 10);
    for (int i = 0; i < 10; ++i) queue.addOperation([&] { count.fetch_add(1); });
  }
  EXPECT_EQ(count.load(), 20);
}

TEST(OperationQueueTest, ANonPositiveMaximumMeansOne) {
  OperationQueue queue(0);
  EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
  std::atomic<int> count{0};
  queue.addOperation([&] { count.fetch_add(1); });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(count.load(), 1);
}

}  // namespace
}  // namespace mensaro::dispatch
