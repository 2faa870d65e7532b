#pragma once
// The dispatcher of a running process: a main run loop pumped by whichever
// thread calls runMainUntil(), a small worker pool serving the global queues
// (higher QoS first, otherwise in the order queued) and a timer thread that
// hands delayed work to its queue when it is due. The clock is the system
// clock.
//
// Any thread may queue work. The destructor stops the pool and the timer
// thread and drops work that has not started; the process's default instance
// is never destroyed, so exit does not wait for it.

#include "platform/dispatch/dispatch.h"

#include <memory>

namespace mensaro::dispatch {

class RealDispatcher : public Dispatcher {
 public:
  explicit RealDispatcher(int workerCount = 3);
  ~RealDispatcher() override;
  RealDispatcher(const RealDispatcher&) = delete;
  RealDispatcher& operator=(const RealDispatcher&) = delete;

  Time now() override;
  Queue& main() override;
  Queue& global(QoS qos) override;
  bool runMainUntil(const std::function<bool()>& done,
                    std::optional<Duration> timeout = std::nullopt) override;
  bool isMainThread() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mensaro::dispatch
