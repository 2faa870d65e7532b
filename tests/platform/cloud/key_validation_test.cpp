/*
 * Table checks on which strings pass as a single tree key, and on how slash-separated paths made
 * of such keys relate. Each refused key must also yield a non-empty explanation from keyProblem.
 * Path checks compare whole keys, so "/ab" is unrelated to "/a" although it starts with the same
 * characters.
 */
#include "platform/cloud/key_validation.h"
#include "platform/cloud/tree_path.h"

#include <gtest/gtest.h>

namespace mensaro::cloud {
namespace {

TEST(KeyValidationTest, RefusesKeysThatCouldAddressAnotherPlace) {
  struct Case {
    // Holds its length, so "a\0b" built with length 3 keeps the NUL and the byte after it.
    std::string key;
    bool valid;
  };
  const Case cases[] = {
      {"uid-123_ABC", true},   {"-NxYz0123456789abcd", true}, {"ünï cödé 🍝", true},
      {"a!~@%^&*()", true},    {"", false},                   {"a/b", false},
      {"a.b", false},          {"#", false},                  {"$key", false},
      {"[0]", false},          {"a]", false},                 {"tab\there", false},
      {"\x7f", false},         {std::string("a\0b", 3), false}, {"\xc3", false},
      {"\xed\xa0\x80", false},  // a UTF-16 surrogate
      {"\xc0\xaf", false},      // an overlong "/"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidKey(c.key), c.valid) << c.key;
    if (!c.valid) {
      EXPECT_FALSE(keyProblem(c.key)->empty());
    }
  }
}

TEST(TreePathTest, RelatesPlacesByWholeKeysOnly) {
  EXPECT_TRUE(pathsOverlap("", "/a/b"));
  EXPECT_TRUE(pathsOverlap("/a", "/a/b"));
  EXPECT_TRUE(pathsOverlap("/a/b", "/a"));
  EXPECT_TRUE(pathsOverlap("/a", "/a"));
  EXPECT_FALSE(pathsOverlap("/a", "/ab"));
  EXPECT_FALSE(pathsOverlap("/a/b", "/a/c"));
  EXPECT_EQ(ancestorPaths("/a/b/c"), (std::vector<std::string>{"", "/a", "/a/b"}));
  EXPECT_TRUE(ancestorPaths("").empty());
  // The range is half-open in byte order. '!' and '-' sort before '/', and '0' right after it, so
  // these neighbours of "/a/" show both ends are tight.
  auto range = descendantRange("/a");
  for (const char* inside : {"/a/", "/a/b", "/a/~~~"}) {
    EXPECT_TRUE(range.lower <= inside && inside < range.upper) << inside;
  }
  for (const char* outside : {"/a", "/a!", "/a-", "/a0", "/ab"}) {
    EXPECT_FALSE(range.lower <= outside && outside < range.upper) << outside;
  }
}

}  // namespace
}  // namespace mensaro::cloud
