#include "store/store_hooks.h"

namespace mensaro::store {

StoreHooks& storeHooks() {
  static StoreHooks hooks;
  return hooks;
}

}  // namespace mensaro::store
