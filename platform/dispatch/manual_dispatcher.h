#pragma once
// A Dispatcher for tests: a manual clock and queues that run only when the test
// says so, all on the test's thread. Nothing runs in the background, so a test
// advances virtual time and drains queues instead of sleeping.
//
// Tasks may be queued from any thread (for example from an OperationQueue's
// workers or a cloud backend's thread); they run on the thread that calls
// drain()/advance().
//
//   auto& d = ManualDispatcher::install();   // installs and returns it
//   ...start work...
//   d.drain();                               // runs everything runnable now
//   d.advance(std::chrono::milliseconds(100)); // moves the clock, runs due work

#include "platform/dispatch/dispatch.h"

#include <memory>

namespace mensaro::dispatch {

class ManualDispatcher : public Dispatcher {
 public:
  // Starts at 2024-01-03T10:00:00Z unless told otherwise.
  explicit ManualDispatcher(Time start = defaultStart());
  ~ManualDispatcher() override;

  static ManualDispatcher& install(Time start = defaultStart());
  static Time defaultStart();

  Time now() override;
  Queue& main() override;
  Queue& global(QoS qos) override;
  bool runMainUntil(const std::function<bool()>& done,
                    std::optional<Duration> timeout = std::nullopt) override;
  bool isMainThread() const override;

  // Runs queued tasks (main and global, in the order queued) until none is
  // ready; delayed tasks whose time has come count as ready. Returns how many ran.
  int drain();
  // Moves the clock forward by `d` in steps, running each delayed task at its
  // due time (in due order, ties in the order scheduled) and draining after it.
  void advance(Duration d);
  // Moves the clock to `t` (never backwards) the same way.
  void advanceTo(Time t);
  // Sets the clock without running anything (a clock that steps back, say).
  void setNow(Time t);
  // Drains, then keeps jumping to the next delayed task until nothing is left.
  void runUntilIdle();
  // Number of tasks waiting, ready or delayed.
  size_t pendingCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mensaro::dispatch
