// The store's side of the watch link: after a save the snapshot sends its
// shopping and fridge texts; a restore sends the texts it just wrote.

#include "store/watch_update.h"

#include "platform/dispatch/dispatch.h"
#include "store/serializers.h"
#include "watch/watch_connector.h"

#include <condition_variable>
#include <mutex>

namespace mensaro::store {
namespace {

struct PendingWatchUpdates {
  std::mutex mutex;
  std::condition_variable finished;
  int pending = 0;
};

PendingWatchUpdates& pendingWatchUpdates() {
  static PendingWatchUpdates* pending = new PendingWatchUpdates();  // outlives every queue
  return *pending;
}

}  // namespace

void scheduleWatchUpdate(MealPlanPtr snapshot) {
  PendingWatchUpdates& updates = pendingWatchUpdates();
  {
    std::lock_guard lock(updates.mutex);
    ++updates.pending;
  }
  dispatch::globalQueue(dispatch::QoS::utility).async([snapshot = std::move(snapshot), &updates] {
    snapshot->updateWatch();
    std::lock_guard lock(updates.mutex);
    if (--updates.pending == 0) updates.finished.notify_all();
  });
}

void waitForWatchUpdates() {
  PendingWatchUpdates& updates = pendingWatchUpdates();
  std::unique_lock lock(updates.mutex);
  updates.finished.wait(lock, [&] { return updates.pending == 0; });
}

void MealPlan::updateWatch() const {
  // The fridge text is always present after a save (empty for an empty list),
  // so the watch always gets both keys.
  watch::WatchConnector::shared().sendLists(serializeShoppingRows(shoppingList),
                                            serializeFridgeRows(fridgeList));
}

void MealPlan::sendListsToWatch(const std::string& shopping, const std::string& fridge) {
  watch::WatchConnector::shared().sendLists(shopping, fridge);
}

}  // namespace mensaro::store
