/*
 * Keeps one queue of ready tasks and one time-ordered map of delayed tasks behind a single mutex,
 * with a clock that stands still until a caller moves it. main() and global() hand out the same
 * queue, so priorities have no effect and tasks run in the order they become ready. Running goes
 * through State::runOne(), which promotes due tasks and runs one; drain(), advanceTo(),
 * runUntilIdle() and runMainUntil() loop around it and ask nextDue() how far to move the clock
 * next.
 */
#include "platform/dispatch/manual_dispatcher.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace mensaro::dispatch {

struct ManualDispatcher::State {
  struct ManualQueue : Queue {
    explicit ManualQueue(State& s) : state(s) {}
    void async(Task task) override {
      std::lock_guard lock(state.mutex);
      state.ready.push_back(std::move(task));
    }
    void asyncAfter(Duration delay, Task task) override {
      std::lock_guard lock(state.mutex);
      // The sequence number keeps tasks with the same due time apart as map keys and in the order
      // scheduled. A negative delay gives a due time in the past, so the task is promoted on the
      // next run.
      state.delayed.emplace(std::make_pair(state.now + delay, state.sequence++), std::move(task));
    }
    State& state;
  };

  explicit State(Time start) : now(start), owner(std::this_thread::get_id()) {}

  // Moves delayed tasks that are due to the ready queue, in due order.
  void promoteDueLocked() {
    // The map sorts by due time, then sequence, so begin() is the earliest. Promoted tasks queue
    // up behind those already ready.
    while (!delayed.empty() && delayed.begin()->first.first <= now) {
      ready.push_back(std::move(delayed.begin()->second));
      delayed.erase(delayed.begin());
    }
  }

  // Runs one ready task on the calling thread; false when none is ready.
  bool runOne() {
    Task task;
    {
      std::lock_guard lock(mutex);
      // Whichever thread runs tasks counts as the main thread, and this is set before the task can
      // ask isMainThread().
      owner = std::this_thread::get_id();
      promoteDueLocked();
      if (ready.empty()) return false;
      task = std::move(ready.front());
      ready.pop_front();
    }
    // Runs with the mutex released, because a task may call async(), now() or isMainThread(),
    // which lock it again.
    task();
    return true;
  }

  // The due time of the earliest delayed task.
  std::optional<Time> nextDue() {
    std::lock_guard lock(mutex);
    if (delayed.empty()) return std::nullopt;
    return delayed.begin()->first.first;
  }

  void moveClockTo(Time t) {
    std::lock_guard lock(mutex);
    // The clock can already be past a due time, for example after setNow(), and must not be pulled
    // back to it.
    if (t > now) now = t;
  }

  mutable std::mutex mutex;
  Time now;
  std::thread::id owner;
  std::deque<Task> ready;
  std::map<std::pair<Time, unsigned long long>, Task> delayed;
  unsigned long long sequence = 0;
  ManualQueue queue{*this};
};

ManualDispatcher::ManualDispatcher(Time start) : state_(std::make_unique<State>(start)) {}

ManualDispatcher::~ManualDispatcher() {
  // Tasks are destroyed outside the lock: their captures may queue more.
  std::deque<Task> ready;
  std::map<std::pair<Time, unsigned long long>, Task> delayed;
  {
    std::lock_guard lock(state_->mutex);
    ready.swap(state_->ready);
    delayed.swap(state_->delayed);
  }
}

ManualDispatcher& ManualDispatcher::install(Time start) {
  auto dispatcher = std::make_unique<ManualDispatcher>(start);
  // Taken before ownership moves away; it stays valid until another install() replaces this
  // dispatcher.
  ManualDispatcher& result = *dispatcher;
  dispatch::install(std::move(dispatcher));
  return result;
}

Time ManualDispatcher::defaultStart() {
  // 2024-01-03T10:00:00Z
  return Time(std::chrono::seconds(1704276000));
}

Time ManualDispatcher::now() {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

Queue& ManualDispatcher::main() { return state_->queue; }

Queue& ManualDispatcher::global(QoS) { return state_->queue; }

bool ManualDispatcher::runMainUntil(const std::function<bool()>& done,
                                    std::optional<Duration> timeout) {
  std::optional<Time> deadline;
  if (timeout) deadline = now() + *timeout;
  if (done()) return true;
  for (;;) {
    if (state_->runOne()) {
      if (done()) return true;
      continue;
    }
    std::optional<Time> due = state_->nextDue();
    if (!due) return false;  // nothing left that could make it done
    // A task due exactly at the deadline still runs. With a 100 ms timeout and the next task due
    // at 150 ms, the clock stops at 100 ms and the task stays queued.
    if (deadline && *due > *deadline) {
      state_->moveClockTo(*deadline);
      return false;
    }
    state_->moveClockTo(*due);
  }
}

bool ManualDispatcher::isMainThread() const {
  std::lock_guard lock(state_->mutex);
  return state_->owner == std::this_thread::get_id();
}

int ManualDispatcher::drain() {
  int count = 0;
  while (state_->runOne()) ++count;
  return count;
}

void ManualDispatcher::advance(Duration d) { advanceTo(now() + d); }

void ManualDispatcher::advanceTo(Time t) {
  // Ready tasks run before the clock moves, so the delays they schedule count from the old time. A
  // ready task that asks for 30 ms gets its follow-up run within an advance of 100 ms.
  drain();
  for (;;) {
    std::optional<Time> due = state_->nextDue();
    if (!due || *due > t) break;
    state_->moveClockTo(*due);
    drain();
  }
  state_->moveClockTo(t);
  drain();
}

void ManualDispatcher::setNow(Time t) {
  std::lock_guard lock(state_->mutex);
  // Delayed tasks keep their absolute due times, so stepping back lengthens their wait.
  state_->now = t;
}

// Returns only once tasks stop scheduling new ones; a task that always reschedules itself keeps
// this loop going.
void ManualDispatcher::runUntilIdle() {
  drain();
  while (std::optional<Time> due = state_->nextDue()) {
    state_->moveClockTo(*due);
    drain();
  }
}

size_t ManualDispatcher::pendingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->ready.size() + state_->delayed.size();
}

}  // namespace mensaro::dispatch
