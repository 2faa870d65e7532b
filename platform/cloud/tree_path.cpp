/*
 * Maps keys to stored paths and decides ancestry by comparing bytes at "/" boundaries.
 */
#include "platform/cloud/tree_path.h"

namespace mensaro::cloud {

std::string joinTreePath(const std::vector<std::string>& keys) {
  std::string path;
  for (const auto& key : keys) {
    path += '/';
    path += key;
  }
  return path;
}

// "/a" gives "/a/" up to "/a0", which holds "/a/b" but neither "/a" nor "/ab".
PathRange descendantRange(std::string_view path) {
  return {std::string(path) + "/", std::string(path) + "0"};
}

std::vector<std::string> ancestorPaths(std::string_view path) {
  std::vector<std::string> result;
  if (path.empty()) return result;
  result.emplace_back();
  // Starts after the leading "/", whose parent, the root, is already in: "/a/b/c" gives "", "/a"
  // and "/a/b".
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') result.emplace_back(path.substr(0, i));
  }
  return result;
}

bool isSameOrAncestor(std::string_view outer, std::string_view inner) {
  if (inner.size() < outer.size() || inner.substr(0, outer.size()) != outer) return false;
  // The "/" check keeps "/ab" from counting as below "/a".
  return inner.size() == outer.size() || inner[outer.size()] == '/';
}

// The views point into `path`, which must outlive them.
std::vector<std::string_view> relativeKeys(std::string_view base, std::string_view path) {
  std::vector<std::string_view> keys;
  std::string_view rest = path.substr(base.size());
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the '/'
    size_t end = rest.find('/');
    keys.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return keys;
}

}  // namespace mensaro::cloud
