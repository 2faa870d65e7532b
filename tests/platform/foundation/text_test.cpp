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

TEST(TextTest, IsValidUtf8AcceptsWellFormedTextOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string ascii(40, 'a');  // long enough for the block-wise skip
  const Case cases[] = {
      {"", true},
      {ascii, true},
      {ascii + "Crème brûlée, 寿司, 🍣" + ascii, true},
      {"\xF4\x8F\xBF\xBF", true},                  // U+10FFFF
      {ascii + "\x80", false},                        // a lone continuation byte
      {ascii + "\xC3", false},                        // cut short at the end
      {"\xC3(" + ascii, false},                       // not continued
      {"\xC0\xAF", false},                           // overlong "/"
      {"\xE0\x80\xAF", false},                      // overlong, three bytes
      {"\xED\xA0\x80", false},                      // a surrogate
      {"\xF4\x90\x80\x80", false},                 // past U+10FFFF
      {"\xFF\xFE", false},
      {ascii.substr(0, 13) + "\xE2\x82" + ascii, false},  // a cut sequence mid-block
  };
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace mensaro::foundation
