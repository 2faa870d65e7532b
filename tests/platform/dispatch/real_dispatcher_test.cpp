#include "platform/dispatch/real_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace mensaro::dispatch {
namespace {

using std::chrono::milliseconds;

TEST(RealDispatcherTest, MainQueueRunsOnThePumpingThreadInOrder) {
  RealDispatcher d;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  // Queued from a worker, so the main queue is fed from another thread.
  d.global(QoS::background).async([&] {
    for (int i = 0; i < 100; ++i) {
      d.main().async([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  EXPECT_TRUE(d.runMainUntil([&] { return order.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(d.isMainThread());
  std::promise<bool> onWorker;
  d.global(QoS::utility).async([&] { onWorker.set_value(d.isMainThread()); });
  EXPECT_FALSE(onWorker.get_future().get());
}

// Delayed work is handed to its queue when due, never before, and one queue's
// delayed tasks run in due order whatever order they were scheduled in. Only
// what the dispatcher decides is checked: how soon a worker or the main thread
// wakes after a hand-over is up to the system (and slow under a checker).
TEST(RealDispatcherTest, DelayedWorkReachesItsQueueInDueOrder) {
  using Steady = std::chrono::steady_clock;
  RealDispatcher d;
  std::vector<int> order;
  Steady::time_point ran1, ran3;
  std::atomic<bool> globalRanEarly{false};
  // Scheduled latest-first; the due times decide the order.
  const Steady::time_point before3 = Steady::now();
  d.main().asyncAfter(milliseconds(60), [&] {
    order.push_back(3);
    ran3 = Steady::now();
  });
  const Steady::time_point before2 = Steady::now();
  d.global(QoS::background).asyncAfter(milliseconds(30), [&] {
    if (Steady::now() - before2 < milliseconds(30)) globalRanEarly = true;
    d.main().async([&] { order.push_back(2); });
  });
  const Steady::time_point before1 = Steady::now();
  d.main().asyncAfter(milliseconds(10), [&] {
    order.push_back(1);
    ran1 = Steady::now();
  });
  const Steady::time_point scheduled = Steady::now();
  EXPECT_TRUE(d.runMainUntil([&] { return order.size() == 3; }));

  EXPECT_FALSE(globalRanEarly.load());
  EXPECT_GE(ran3 - before3, milliseconds(60));
  EXPECT_GE(ran1 - before1, milliseconds(10));
  // Task 1 is due first unless scheduling it took longer than the 50 ms
  // between the two due times.
  if (scheduled + milliseconds(10) < before3 + milliseconds(60)) {
    EXPECT_LT(std::find(order.begin(), order.end(), 1), std::find(order.begin(), order.end(), 3));
  }
  EXPECT_EQ(std::count(order.begin(), order.end(), 2), 1);
}

TEST(RealDispatcherTest, RunMainUntilTimesOutWhenNothingArrives) {
  RealDispatcher d;
  EXPECT_FALSE(d.runMainUntil([] { return false; }, milliseconds(20)));
  EXPECT_TRUE(d.runMainUntil([] { return true; }, milliseconds(0)));
}

TEST(RealDispatcherTest, GlobalQueuesRunEverythingAcrossThreads) {
  RealDispatcher d;
  std::atomic<int> count{0};
  for (int i = 0; i < 1000; ++i) {
    d.global(i % 2 ? QoS::utility : QoS::background).async([&] {
      if (count.fetch_add(1) + 1 == 1000) d.main().async([] {});
    });
  }
  EXPECT_TRUE(d.runMainUntil([&] { return count.load() == 1000; }));
}

TEST(RealDispatcherTest, DestroyingWithPendingTimersDoesNotWait) {
  auto d = std::make_unique<RealDispatcher>();
  bool ran = false;
  d->main().asyncAfter(std::chrono::hours(1), [&] { ran = true; });
  d->global(QoS::background).asyncAfter(std::chrono::hours(1), [&] { ran = true; });
  d.reset();
  EXPECT_FALSE(ran);
}

TEST(RealDispatcherTest, DefaultDispatcherIsCreatedOnceUnderRaces) {
  std::vector<std::thread> threads;
  std::vector<Dispatcher*> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &current(); });
  for (auto& t : threads) t.join();
  for (auto* d : seen) EXPECT_EQ(d, seen[0]);
}

}  // namespace
}  // namespace mensaro::dispatch
