#pragma once
// How a place of the tree is named in storage: its keys joined, each preceded
// by "/" ("" for the root, "/messages/u1" one level below "messages"). Keys
// never hold "/", so the places below P are exactly the paths in the byte
// range [P + "/", P + "0"), since '0' follows '/'. Both backends compare these
// paths as bytes. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace mensaro::cloud {

std::string joinTreePath(const std::vector<std::string>& keys);

// The byte range holding every place strictly below `path`.
struct PathRange {
  std::string lower;  // inclusive
  std::string upper;  // exclusive
};
PathRange descendantRange(std::string_view path);

// Paths of the places strictly above `path`, the root ("") first.
std::vector<std::string> ancestorPaths(std::string_view path);

// True when `outer` is `inner` or one of its ancestors.
bool isSameOrAncestor(std::string_view outer, std::string_view inner);
// True when a change at one of the two places can change the value at the
// other: same place, or one above the other.
inline bool pathsOverlap(std::string_view a, std::string_view b) {
  return isSameOrAncestor(a, b) || isSameOrAncestor(b, a);
}

// Keys of `path` relative to `base` (which must be the same or an ancestor).
std::vector<std::string_view> relativeKeys(std::string_view base, std::string_view path);

}  // namespace mensaro::cloud
