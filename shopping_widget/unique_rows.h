#pragma once
// Duplicate-row removal for the shopping widget: keeps the first occurrence
// of every row (same number of fields, every field the same text) and the
// stored order. Expected linear time: rows are hashed, not compared pairwise.
// Pure; any thread.

#include "store/store_types.h"

namespace mensaro::shopping_widget {

store::Rows removingDuplicateRows(store::Rows rows);

}  // namespace mensaro::shopping_widget
