#include "platform/foundation/text.h"

#include <gtest/gtest.h>

namespace mensaro::foundation {
namespace {

TEST(LowercasedTest, LowerCasesFullUnicodeAndKeepsUndecodableBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"Bread AND Butter 42;#", "bread and butter 42;#"},
      {"ÄRZTE Über", "ärzte über"},
      {"ΟΔΥΣΣΕΥΣ", "οδυσσευς"},          // final sigma
      {"İstanbul", "i\xcc\x87stanbul"},  // full mapping: i + combining dot
      {"ÀÉÎÕÜ ÇÑ", "àéîõü çñ"},
      {"Ⅻ ＡＢＣ", "ⅻ ａｂｃ"},
      {"😀 Emoji", "😀 emoji"},
      {"A\xff" "B\xc3" "Ä\xe2\x82", "a\xff" "b\xc3" "ä\xe2\x82"},  // invalid bytes in place
      {std::string("N\0Ü", 4), std::string("n\0ü", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(lowercased(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mensaro::foundation
