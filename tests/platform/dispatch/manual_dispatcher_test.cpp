/*
 * Drives the manual dispatcher by hand: tasks are queued on the main and global queues, then run
 * on the calling thread when a test drains or advances. Time is virtual, so delays of seconds pass
 * without waiting, and a timer sees its own due time as now. Tests depend on the difference
 * between setNow, which only moves the clock, and the calls that also run work.
 */
#include "platform/dispatch/manual_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace mensaro::dispatch {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ManualDispatcherTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so install runs each time, and the tests count on
  // starting at defaultStart with nothing pending.
  ManualDispatcher& d = ManualDispatcher::install();
};

TEST_F(ManualDispatcherTest, InstallsItselfAsTheClock) {
  EXPECT_EQ(&current(), &d);
  EXPECT_EQ(now(), ManualDispatcher::defaultStart());
  EXPECT_EQ(nowSeconds(), 1704276000);
  EXPECT_EQ(nowMilliseconds(), 1704276000000);
  d.setNow(d.now() + milliseconds(1999));
  EXPECT_EQ(nowSeconds(), 1704276001);  // truncated
}

TEST_F(ManualDispatcherTest, MainQueueRunsInOrderQueuedAndNeverInline) {
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    mainQueue().async([&order, i] {
      order.push_back(i);
      // Queued while draining, so 10 goes behind 2, 3 and 4 and the same drain still runs it: 5
      // pending, 6 run.
      if (i == 1) mainQueue().async([&order] { order.push_back(10); });
    });
  }
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(d.pendingCount(), 5u);
  EXPECT_EQ(d.drain(), 6);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 10}));
  EXPECT_EQ(d.pendingCount(), 0u);
}

TEST_F(ManualDispatcherTest, DelayedWorkRunsInDueOrderTiesInScheduleOrder) {
  std::vector<std::string> ran;
  std::vector<Time> at;
  // Reads the clock when the task runs, not when it is scheduled, so the times show where the
  // clock stood for each timer.
  auto record = [&](std::string name) {
    return [&ran, &at, name] {
      ran.push_back(name);
      at.push_back(now());
    };
  };
  mainQueue().asyncAfter(milliseconds(1500), record("backup"));
  globalQueue(QoS::utility).asyncAfter(seconds(3), record("watch"));
  mainQueue().asyncAfter(milliseconds(100), record("guard"));
  globalQueue().asyncAfter(milliseconds(1500), record("backup2"));
  mainQueue().asyncAfter(seconds(1), [&] {
    // Adds a name but no time, which is why five names go with four times and at[3] belongs to
    // "late".
    ran.push_back("retry");
    // Scheduled from inside a task: due at 1.5 s too, after the other two.
    mainQueue().asyncAfter(milliseconds(500), record("late"));
  });

  // One millisecond short of the first timer. The next advance ends at 2099 ms, leaving only
  // "watch", due at 3000 ms.
  d.advance(milliseconds(99));
  EXPECT_TRUE(ran.empty());
  d.advance(seconds(2));
  EXPECT_EQ(ran, (std::vector<std::string>{"guard", "retry", "backup", "backup2", "late"}));
  ASSERT_EQ(at.size(), 4u);
  const Time start = ManualDispatcher::defaultStart();
  EXPECT_EQ(at[0], start + milliseconds(100));
  EXPECT_EQ(at[1], start + milliseconds(1500));
  EXPECT_EQ(at[3], start + milliseconds(1500));
  EXPECT_EQ(now(), start + milliseconds(2099));
  EXPECT_EQ(d.pendingCount(), 1u);
  d.runUntilIdle();
  EXPECT_EQ(ran.back(), "watch");
  EXPECT_EQ(now(), start + seconds(3));
}

TEST_F(ManualDispatcherTest, AdvanceToNeverMovesBackAndDrainRunsDueWork) {
  const Time start = d.now();
  bool ran = false;
  mainQueue().asyncAfter(seconds(1), [&] { ran = true; });
  d.advanceTo(start - seconds(5));
  EXPECT_EQ(d.now(), start);
  // Moves past the due time without running the timer; drain then picks it up.
  d.setNow(start + seconds(2));
  EXPECT_FALSE(ran);
  EXPECT_EQ(d.drain(), 1);
  EXPECT_TRUE(ran);
}

TEST_F(ManualDispatcherTest, TasksQueuedFromOtherThreadsRunOnTheDrainingThread) {
  // Needs no lock: the threads only queue tasks, and the tasks that write here run later, in drain
  // on this thread.
  std::vector<std::thread::id> ranOn;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j) {
        globalQueue().async([&] { ranOn.push_back(std::this_thread::get_id()); });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(d.drain(), 400);
  for (auto id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(d.isMainThread());
}

TEST_F(ManualDispatcherTest, RunMainUntilJumpsToTimersUntilDone) {
  int step = 0;
  mainQueue().asyncAfter(seconds(1), [&] {
    step = 1;
    mainQueue().asyncAfter(seconds(2), [&] { step = 2; });
  });
  // Must stay pending: the predicate holds at 3 s, so the clock stops there.
  mainQueue().asyncAfter(seconds(10), [&] { step = 99; });
  EXPECT_TRUE(d.runMainUntil([&] { return step == 2; }));
  EXPECT_EQ(d.now(), ManualDispatcher::defaultStart() + seconds(3));
  EXPECT_EQ(d.pendingCount(), 1u);
}

TEST_F(ManualDispatcherTest, RunMainUntilGivesUpAtTheTimeout) {
  bool fired = false;
  mainQueue().asyncAfter(seconds(10), [&] { fired = true; });
  EXPECT_FALSE(d.runMainUntil([&] { return fired; }, seconds(5)));
  EXPECT_FALSE(fired);
  EXPECT_EQ(d.now(), ManualDispatcher::defaultStart() + seconds(5));
  // The timeout counts from the current time, so this call reaches from 5 s to 10 s, and a timer
  // due exactly at the limit still runs.
  EXPECT_TRUE(d.runMainUntil([&] { return fired; }, seconds(5)));
}

TEST_F(ManualDispatcherTest, RunMainUntilReturnsWhenNothingIsLeft) {
  bool ran = false;
  mainQueue().async([&] { ran = true; });
  // With the queue empty the predicate can no longer change, so the call returns false instead of
  // waiting.
  EXPECT_FALSE(d.runMainUntil([] { return false; }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(d.runMainUntil([] { return true; }));
}

}  // namespace
}  // namespace mensaro::dispatch
