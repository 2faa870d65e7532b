/*
 * Removes repeated rows in two passes: the first marks where each row first occurs, the second
 * moves the marked rows forward and cuts off the tail.
 */
#include "shopping_widget/unique_rows.h"

#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mensaro::shopping_widget {
namespace {

struct RowHash {
  size_t operator()(const store::Row* row) const {
    size_t h = row->size();
    for (const auto& field : *row) {
      // Field boundaries count: ["ab","c"] and ["a","bc"] hash apart.
      h ^= std::hash<std::string_view>()(field) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
  }
};

struct RowEqual {
  bool operator()(const store::Row* a, const store::Row* b) const { return *a == *b; }
};

}  // namespace

store::Rows removingDuplicateRows(store::Rows rows) {
  std::vector<bool> keep(rows.size(), false);
  {
    // Holds pointers into rows, so its work must be over before the second pass moves their
    // contents.
    std::unordered_set<const store::Row*, RowHash, RowEqual> seen;
    seen.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) keep[i] = seen.insert(&rows[i]).second;
  }
  size_t out = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!keep[i]) continue;
    // For a, b, a, c the third row is not kept, so c moves from 3 to 2 and out ends at 3. The test
    // avoids moving a row onto itself.
    if (out != i) rows[out] = std::move(rows[i]);
    ++out;
  }
  rows.resize(out);
  return rows;
}

}  // namespace mensaro::shopping_widget
