/*
 * Looks up children of maps and decides by recursion whether a value holds any leaf.
 */
#include "platform/cloud/cloud_value.h"

namespace mensaro::cloud {

const CloudValue* CloudValue::find(const std::string& key) const {
  const Map* m = map();
  if (!m) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

bool CloudValue::isEmpty() const {
  if (isNull()) return true;
  const Map* m = map();
  // An empty text or a zero still counts as content.
  if (!m) return false;
  for (const auto& [key, child] : *m) {
    if (!child.isEmpty()) return false;
  }
  return true;
}

}  // namespace mensaro::cloud
