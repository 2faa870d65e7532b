/*
 * Flattens a value into rows of path and leaf by a depth-first walk, and grows a value again from
 * such rows, making maps along each path as needed.
 */
#include "platform/cloud/leaf_rows.h"

#include "platform/cloud/tree_path.h"

namespace mensaro::cloud {
namespace {

void collect(std::string& path, const CloudValue& value, std::vector<LeafRef>& out) {
  if (const auto* map = value.map()) {
    // One buffer serves the whole walk; cutting it back to this length removes the child's key
    // again.
    size_t length = path.size();
    for (const auto& [key, child] : *map) {
      path += '/';
      path += key;
      collect(path, child, out);
      path.resize(length);
    }
  } else if (!value.isNull()) {
    out.push_back({path, &value});
  }
}

}  // namespace

std::vector<LeafRef> leafRows(const std::string& path, const CloudValue& value) {
  std::vector<LeafRef> rows;
  std::string scratch = path;
  collect(scratch, value, rows);
  return rows;
}

const std::string* recordAuthor(const CloudValue& value) {
  const CloudValue* from = value.find("user_from");
  return from ? from->text() : nullptr;
}

void TreeBuilder::add(std::string_view path, CloudValue leaf) {
  CloudValue* place = &root_;
  for (std::string_view key : relativeKeys(base_, path)) {
    // A null or leaf standing where a deeper path must pass gives way to a map.
    if (!place->isMap()) *place = CloudValue::Map{};
    place = &(*place->map())[std::string(key)];
  }
  *place = std::move(leaf);
}

}  // namespace mensaro::cloud
