#include "store/store_hooks.h"

#include "watch/watch_connector.h"

namespace mensaro::store {

StoreHooks& storeHooks() {
  // The watch link sits below the store, so its initial loads are attached
  // from the start; sync fills its own hooks at process start.
  static StoreHooks hooks = [] {
    StoreHooks h;
    h.initialShoppingLoad = [](std::string text) {
      watch::WatchConnector::shared().setInitialShoppingLoad(std::move(text));
    };
    h.initialFridgeLoad = [](std::string text) {
      watch::WatchConnector::shared().setInitialFridgeLoad(std::move(text));
    };
    return h;
  }();
  return hooks;
}

}  // namespace mensaro::store
