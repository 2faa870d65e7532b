/*
 * Pins down how a plan field is written to and read from a semicolon-separated line: encoding,
 * decoding, edge trimming, strict integers and splitting, mostly as tables of input and expected
 * result. Decoding is not a full inverse of encoding, since carriage returns come back as line
 * feeds and marker words already in a text are replaced. The last test therefore compares
 * decodeField with a plain three-pass model on generated texts.
 */
#include "store/field_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mensaro::store {
namespace {

// Each "\r" and "\n" gets its own marker, so "\r\n" becomes two and decodes to two line feeds, not
// one.
TEST(FieldCodec, EncodesSeparatorsAndLineBreaks) {
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"Milk;2", "Milk#SEMICOLON#2"},
      {"a\nb", "a#newline#b"},
      {"a\rb\r\nc", "a#newline#b#newline##newline#c"},
      {";;", "#SEMICOLON##SEMICOLON#"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeField(c.text), c.encoded) << c.text;
}

TEST(FieldCodec, DecodesMarkersInTheirOrder) {
  struct Case {
    std::string field, decoded;
  } cases[] = {
      {"Milk#SEMICOLON#2", "Milk;2"},
      {"two#newline#words", "two\nwords"},
      {"cr\rhere", "cr\nhere"},
      {"#notamarker#", "#notamarker#"},
      // The semicolon marker is replaced first, so it takes the shared "#".
      {"#newline#SEMICOLON#", "#newline;"},
      {"#SEMICOLON#newline#", ";newline#"},
      {"##newline##", "#\n#"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeField(c.field), c.decoded) << c.field;
}

// Holds only for texts without carriage returns as well. The explicit length 4 keeps the zero byte
// inside the second text, and the third is not UTF-8: both must pass through byte for byte.
TEST(FieldCodec, RoundTripsTextsWithoutMarkers) {
  for (const std::string& text :
       std::vector<std::string>{"a;b\nc", std::string("x\0y;", 4), "\xff\xfe;\n"}) {
    EXPECT_EQ(decodeField(encodeField(text)), text);
  }
}

TEST(FieldCodec, TrimEdgesStripsSpacesTabsAndLineFeedsOnly) {
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"", ""},           {"   ", ""},
      {" \t\na b\n\t ", "a b"}, {"\rx\r", "\rx\r"},
      {"\xc2\xa0x", "\xc2\xa0x"},  // no-break space stays
  };
  for (const auto& c : cases) EXPECT_EQ(trimEdges(c.text), c.trimmed) << c.text;
}

TEST(FieldCodec, StrictIntegerReading) {
  struct Case {
    std::string text;
    // No value means the text was refused: the whole text must be a number, and one past either
    // end of long long is refused rather than wrapped. The lowest value is written as a
    // subtraction because its digits alone do not fit a long long literal.
    std::optional<long long> value;
  } cases[] = {
      {"19723", 19723},
      {"+7", 7},
      {"-14", -14},
      {"0", 0},
      {"007", 7},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", -9223372036854775807LL - 1},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"١٢", std::nullopt},  // digits of another script
  };
  for (const auto& c : cases) EXPECT_EQ(parseStrictInteger(c.text), c.value) << c.text;
}

TEST(FieldCodec, PlainSplitting) {
  struct Case {
    std::string line;
    std::vector<std::string_view> fields;
  } cases[] = {
      {"a", {"a"}},
      {"a;b", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {"a;", {"a", ""}},
      {";", {"", ""}},
      {"", {""}},
  };
  // Shared by all cases without clearing, so splitFields has to replace the old contents;
  // appending would make the second case "a", "a", "b".
  std::vector<std::string_view> fields;
  for (const auto& c : cases) {
    splitFields(c.line, fields);
    EXPECT_EQ(fields, c.fields) << c.line;
    EXPECT_EQ(fieldCount(c.line), c.fields.size()) << c.line;
    std::string_view first[2];
    // The result is capped at the room given: "a;;b" has three fields but yields 2, with first[1]
    // the empty second field and not the rest of the line.
    std::size_t n = splitFirstFields(c.line, first, 2);
    ASSERT_EQ(n, std::min<std::size_t>(2, c.fields.size()));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(first[i], c.fields[i]);
  }
}

}  // namespace
}  // namespace mensaro::store

namespace mensaro::store {
namespace {

// The three replacements of decodeField, one after another, as written.
std::string decodeStepByStep(std::string text) {
  // One pass from left to right that goes on behind each match, so text just inserted is not
  // searched again in the same pass.
  auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
      out += s.substr(pos, hit - pos) + to;
    }
    return out + s.substr(pos);
  };
  // Must come before the line break marker: the other way round "#newline#SEMICOLON#" would give a
  // line feed and "SEMICOLON#" instead of "#newline;".
  text = replaceAll(text, "#SEMICOLON#", ";");
  text = replaceAll(text, "#newline#", "\n");
  return replaceAll(text, "\r", "\n");
}

TEST(FieldCodec, DecodingMatchesTheReplacementsOneAfterAnother) {
  // Texts built from pieces of the markers, so that markers overlap and
  // break off in every way.
  const std::vector<std::string> pieces = {"#", "SEMICOLON", "#SEMICOLON#", "newline",
                                           "#newline#", "#SEMI", "line#", "\r", ";", "x", "\n"};
  // A fixed seed gives the same 20000 texts in every run, so a failure can be repeated.
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    int n = static_cast<int>(next() % 7);
    // The shift drops the lowest bits, which repeat after short periods in a generator that wraps
    // at a power of two.
    for (int k = 0; k < n; ++k) text += pieces[(next() >> 8) % pieces.size()];
    ASSERT_EQ(decodeField(text), decodeStepByStep(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace mensaro::store
