#include "platform/ui/color.h"

#include <gtest/gtest.h>

namespace mensaro::ui {
namespace {

struct HexCase {
  const char* text;
  int red, green, blue, alpha;
};

TEST(ColorFromHex, ReadsThreeSixAndEightDigitsAndFallsBackOtherwise) {
  const HexCase cases[] = {
      {"#FFFBF8", 255, 251, 248, 255},
      {"#222222", 34, 34, 34, 255},
      {"FB8", 255, 187, 136, 255},
      {"#FFF", 255, 255, 255, 255},
      {"80FF0000", 255, 0, 0, 128},
      {"#80FF0000", 255, 0, 0, 128},
      {"ffFbF8", 255, 251, 248, 255},       // either case
      {"  #FFFBF8;\n", 255, 251, 248, 255},  // non-alphanumerics trimmed at both ends
      {"12345", 1, 1, 0, 1},                 // five digits: the fallback
      {"#12345", 1, 1, 0, 1},
      {"", 1, 1, 0, 1},
      {"#", 1, 1, 0, 1},
      {"1234567890ABCDEF12", 1, 1, 0, 1},  // longer than 64 bits: no overflow, fallback
      {"FFFFFFFFFFFFFFFFFFFFFFFF", 1, 1, 0, 1},
      {"XYZ", 0, 0, 0, 255},       // three letters, nothing scans: v = 0
      {"FBZ", 0, 255, 187, 255},   // the scan stops at Z: v = 0xFB
      {"0x1", 0, 0, 17, 255},      // a scanner reads the 0x prefix
      {"F#F", 0, 0, 255, 255},     // inner characters count but stop the scan: v = 0xF
      {"#ÄBC", 0, 0, 0, 255},      // a non-ASCII letter is kept and counts as one
      {"e\u0301ab", 0, 0, 238, 255},  // é as e + combining accent is one character: 3 in all
  };
  for (const auto& c : cases) {
    Color color = colorFromHex(c.text);
    EXPECT_EQ(color, Color::rgb255(c.red, c.green, c.blue, c.alpha)) << '"' << c.text << '"';
  }
}

TEST(ColorFromHex, ChannelsAreFractionsOf255) {
  Color color = colorFromHex("#FFFBF8");
  EXPECT_DOUBLE_EQ(color.red, 1.0);
  EXPECT_DOUBLE_EQ(color.green, 251.0 / 255.0);
  EXPECT_DOUBLE_EQ(color.blue, 248.0 / 255.0);
  EXPECT_DOUBLE_EQ(color.opacity, 1.0);
  Color fallback = colorFromHex("#12345");
  EXPECT_DOUBLE_EQ(fallback.opacity, 1.0 / 255.0);
}

}  // namespace
}  // namespace mensaro::ui
