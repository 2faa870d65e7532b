/*
 * Runs three separate parts, each with its own mutex and condition variable: the main queue pumped
 * by runMainUntil(), three priority queues served by worker threads, and a time-ordered map served
 * by one timer thread. Delayed work enters through schedule(), and the timer thread only passes it
 * to its queue's async(), so it still waits its turn there. now() reads the system clock, but
 * delays and timeouts use the steady clock, so setting the system time does not shift them.
 */
#include "platform/dispatch/real_dispatcher.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace mensaro::dispatch {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// The process's first thread, the usual main thread before anyone pumps.
bool isProcessMainThread() {
  // On Linux the first thread's id equals the process id.
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

}  // namespace

struct RealDispatcher::State {
  // The main queue: a run loop fed by any thread, pumped by runMainUntil().
  struct MainQueue : Queue {
    explicit MainQueue(State& s) : state(s) {}
    void async(Task task) override {
      {
        std::lock_guard lock(state.mainMutex);
        state.mainTasks.push_back(std::move(task));
      }
      state.mainReady.notify_all();
    }
    void asyncAfter(Duration delay, Task task) override {
      state.schedule(delay, *this, std::move(task));
    }
    State& state;
  };

  struct GlobalQueue : Queue {
    GlobalQueue(State& s, int p) : state(s), priority(p) {}
    void async(Task task) override {
      {
        std::lock_guard lock(state.poolMutex);
        state.poolTasks[priority].push_back(std::move(task));
      }
      state.poolReady.notify_one();
    }
    void asyncAfter(Duration delay, Task task) override {
      state.schedule(delay, *this, std::move(task));
    }
    State& state;
    int priority;
  };

  struct Timer {
    // Points at a queue inside the same State, which outlives the timer thread because the
    // destructor joins it.
    Queue* queue;
    Task task;
  };

  explicit State(int workerCount)
      : mainQueue(*this),
        globals{GlobalQueue(*this, 0), GlobalQueue(*this, 1), GlobalQueue(*this, 2)} {
    // Without a worker, tasks on the global queues would never run.
    if (workerCount < 1) workerCount = 1;
    // Threads start in the constructor body, when every member they use has been initialised.
    for (int i = 0; i < workerCount; ++i) workers.emplace_back([this] { workerLoop(); });
    timerThread = std::thread([this] { timerLoop(); });
  }

  ~State() {
    {
      std::lock_guard lock(poolMutex);
      // Set under the mutex, so a worker that has just checked the flag and is about to sleep
      // cannot miss the notification.
      stopping = true;
    }
    poolReady.notify_all();
    {
      std::lock_guard lock(timerMutex);
      timerStopping = true;
    }
    timerChanged.notify_all();
    for (auto& w : workers) w.join();
    timerThread.join();
  }

  void schedule(Duration delay, Queue& queue, Task task) {
    // A negative delay counts as zero and is due at once.
    SteadyTime due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         delay < Duration::zero() ? Duration::zero() : delay);
    {
      std::lock_guard lock(timerMutex);
      timers.emplace(std::make_pair(due, nextTimerSequence++), Timer{&queue, std::move(task)});
    }
    // The new timer may be due before the one being waited for: a thread sleeping for 5 s must
    // wake to see a 1 s timer.
    timerChanged.notify_all();
  }

  void workerLoop() {
    std::unique_lock lock(poolMutex);
    for (;;) {
      poolReady.wait(lock, [this] {
        return stopping || !poolTasks[0].empty() || !poolTasks[1].empty() || !poolTasks[2].empty();
      });
      // Stopping wins over queued tasks, so a worker finishes only the task it is running.
      if (stopping) return;
      Task task;
      // The search restarts at index 0 for each task, so a utility task waits as long as a
      // userInitiated one is queued.
      for (auto& tasks : poolTasks) {
        if (!tasks.empty()) {
          task = std::move(tasks.front());
          tasks.pop_front();
          break;
        }
      }
      lock.unlock();
      task();
      task = nullptr;  // captured state is released off the lock
      lock.lock();
    }
  }

  void timerLoop() {
    std::unique_lock lock(timerMutex);
    for (;;) {
      if (timerStopping) return;
      if (timers.empty()) {
        timerChanged.wait(lock);
        continue;
      }
      auto first = timers.begin();
      // The loop looks at the earliest timer afresh after each wake, so early or spurious wake-ups
      // do no harm.
      if (first->first.first > std::chrono::steady_clock::now()) {
        timerChanged.wait_until(lock, first->first.first);
        continue;
      }
      // Taken out of the map before unlocking, as schedule() may change the map meanwhile. Calling
      // async() unlocked keeps timerMutex from being held together with the target queue's mutex.
      Timer timer = std::move(first->second);
      timers.erase(first);
      lock.unlock();
      timer.queue->async(std::move(timer.task));
      lock.lock();
    }
  }

  // The queues are built before the mutexes and deques below, which works because their
  // constructors only store the reference to State.
  MainQueue mainQueue;
  std::array<GlobalQueue, 3> globals;

  std::mutex mainMutex;
  std::condition_variable mainReady;
  std::deque<Task> mainTasks;
  // Until this is set, isMainThread() goes by the process's first thread.
  std::atomic<bool> hasMainThread{false};
  std::atomic<std::thread::id> mainThread{};

  std::mutex poolMutex;
  std::condition_variable poolReady;
  std::array<std::deque<Task>, 3> poolTasks;
  bool stopping = false;
  std::vector<std::thread> workers;

  std::mutex timerMutex;
  std::condition_variable timerChanged;
  std::map<std::pair<SteadyTime, unsigned long long>, Timer> timers;
  unsigned long long nextTimerSequence = 0;
  bool timerStopping = false;
  std::thread timerThread;
};

RealDispatcher::RealDispatcher(int workerCount) : state_(std::make_unique<State>(workerCount)) {}

RealDispatcher::~RealDispatcher() = default;

Time RealDispatcher::now() { return std::chrono::system_clock::now(); }

Queue& RealDispatcher::main() { return state_->mainQueue; }

Queue& RealDispatcher::global(QoS qos) {
  switch (qos) {
    case QoS::userInitiated: return state_->globals[0];
    case QoS::utility: return state_->globals[1];
    case QoS::background: break;
  }
  return state_->globals[2];
}

bool RealDispatcher::runMainUntil(const std::function<bool()>& done,
                                  std::optional<Duration> timeout) {
  State& s = *state_;
  // The id is stored before the flag, so a thread that sees the flag set also sees a pumping
  // thread's id.
  s.mainThread.store(std::this_thread::get_id());
  s.hasMainThread.store(true);
  std::optional<SteadyTime> deadline;
  if (timeout) {
    deadline = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(*timeout);
  }
  // done() is called without mainMutex, here and after each task, so it may queue work itself.
  if (done()) return true;
  std::unique_lock lock(s.mainMutex);
  for (;;) {
    if (s.mainTasks.empty()) {
      if (deadline) {
        // The wait ends for a new task or the deadline, not for a change in done(). A condition
        // met by another thread is noticed only after a main task has run.
        if (!s.mainReady.wait_until(lock, *deadline, [&] { return !s.mainTasks.empty(); })) {
          return false;
        }
      } else {
        s.mainReady.wait(lock, [&] { return !s.mainTasks.empty(); });
      }
    }
    Task task = std::move(s.mainTasks.front());
    s.mainTasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    if (done()) return true;
    // Keeps a steady supply of tasks from running past the deadline. done() is checked first, so a
    // task that finishes late but makes it true still gives true.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
    lock.lock();
  }
}

bool RealDispatcher::isMainThread() const {
  if (state_->hasMainThread.load()) return state_->mainThread.load() == std::this_thread::get_id();
  return isProcessMainThread();
}

}  // namespace mensaro::dispatch
