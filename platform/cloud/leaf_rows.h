#pragma once
// The tree as leaf rows and back: a value is stored as one row per text or
// whole-number leaf, keyed by its tree path (tree_path.h). Maps leave no rows
// of their own, so empty maps and nulls vanish. Pure functions; any thread.

#include "platform/cloud/cloud_value.h"

#include <string>
#include <string_view>
#include <vector>

namespace mensaro::cloud {

// One leaf of a value being written; `leaf` points into that value.
struct LeafRef {
  std::string path;
  const CloudValue* leaf;
};

// The leaves of `value` placed at `path`, in path order.
std::vector<LeafRef> leafRows(const std::string& path, const CloudValue& value);

// The author kept with a record's rows: its "user_from" text, if any.
const std::string* recordAuthor(const CloudValue& value);

// Rebuilds the value at `base` from its leaf rows, added in any order.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string base) : base_(std::move(base)) {}
  void add(std::string_view path, CloudValue leaf);
  CloudValue take() { return std::move(root_); }

 private:
  std::string base_;
  CloudValue root_;
};

}  // namespace mensaro::cloud
