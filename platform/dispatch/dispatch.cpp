#include "platform/dispatch/dispatch.h"

#include "platform/dispatch/real_dispatcher.h"

#include <atomic>
#include <mutex>

namespace mensaro::dispatch {
namespace {

// Never destroyed: work may still run on the default dispatcher's threads
// while the process exits.
struct Installed {
  std::mutex mutex;
  std::atomic<Dispatcher*> current{nullptr};
  std::unique_ptr<Dispatcher> owned;
};

Installed& installed() {
  static Installed* instance = new Installed;
  return *instance;
}

}  // namespace

Dispatcher& current() {
  Installed& in = installed();
  if (Dispatcher* d = in.current.load(std::memory_order_acquire)) return *d;
  std::lock_guard lock(in.mutex);
  if (!in.owned) {
    in.owned = std::make_unique<RealDispatcher>();
    in.current.store(in.owned.get(), std::memory_order_release);
  }
  return *in.owned;
}

void install(std::unique_ptr<Dispatcher> dispatcher) {
  Installed& in = installed();
  std::unique_ptr<Dispatcher> previous;
  {
    std::lock_guard lock(in.mutex);
    previous = std::move(in.owned);
    in.owned = std::move(dispatcher);
    in.current.store(in.owned.get(), std::memory_order_release);
  }
  // Destroyed outside the lock: its threads may still ask for current().
}

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

long long nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

}  // namespace mensaro::dispatch
