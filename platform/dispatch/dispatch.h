#pragma once
// The process's clock and queues.
//
// Every "now", every delay and every queue of the system goes through the
// Dispatcher installed with install(). The default is the RealDispatcher: a main
// run loop pumped by the thread that calls runMainUntil()/runMainLoop(), a small
// worker pool for the global queues and a timer thread for delayed work. Tests
// install a ManualDispatcher (manual_dispatcher.h) and drive virtual time; no
// test sleeps.
//
// Queues may be used from any thread. Tasks are never run inline by async().

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mensaro::dispatch {

using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;
using Task = std::function<void()>;

// Priority of a global queue. Only the order of service differs.
enum class QoS { userInitiated, utility, background };

class Queue {
 public:
  virtual ~Queue() = default;
  virtual void async(Task task) = 0;
  // Runs `task` on this queue once `delay` has passed on the dispatcher's clock.
  virtual void asyncAfter(Duration delay, Task task) = 0;
};

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual Time now() = 0;
  virtual Queue& main() = 0;
  virtual Queue& global(QoS qos) = 0;
  // Pumps the main queue on the calling thread (which becomes the main thread)
  // until `done()` is true, checked after every task. With a `timeout` on the
  // dispatcher's clock it gives up then and returns false.
  virtual bool runMainUntil(const std::function<bool()>& done,
                            std::optional<Duration> timeout = std::nullopt) = 0;
  // True on the thread that pumps the main queue.
  virtual bool isMainThread() const = 0;
};

// The process's dispatcher. install() replaces it (tests); the previous one is
// destroyed, so nothing may still be queued on it.
Dispatcher& current();
void install(std::unique_ptr<Dispatcher> dispatcher);

// Shorthands for current().
inline Time now() { return current().now(); }
inline Queue& mainQueue() { return current().main(); }
inline Queue& globalQueue(QoS qos = QoS::background) { return current().global(qos); }

// Whole seconds since 1970 (truncated), and milliseconds since 1970.
long long nowSeconds();
long long nowMilliseconds();

}  // namespace mensaro::dispatch
