/*
 * Checks two parts of name lookup: a fast lowering of text, held to the result of
 * foundation::lowercased, and an index that finds a key whatever its case and outer white space.
 * The index numbers keys from 0 in the order they are added and answers npos for a name it does
 * not hold.
 */
#include "store/lowercase_key.h"

#include "platform/foundation/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mensaro::store {
namespace {

// Encodes one code point below 0x10000 in one to three bytes; there is no four-byte form. For
// example 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// The lowering that skips ICU must give what ICU gives, for every code point
// it handles and for the texts it hands on.
TEST(LowercasedText, AgreesWithIcuOnLatin1AndBeyond) {
  // The capitals on both sides show that the text around the character is lowered too, not just
  // the character itself.
  for (char32_t c = 1; c <= 0x17F; ++c) {
    const std::string text = "Ab" + utf8(c) + "Cd";
    EXPECT_EQ(lowercasedText(text), foundation::lowercased(text)) << std::hex << static_cast<std::uint32_t>(c);
  }
  // Includes a two-byte sequence cut off at the end, one broken by "(", and U+0130, whose full
  // lower case is two code points.
  for (std::string text : {std::string("\xC3"), std::string("A\xC3(B"), std::string("\xC2\xB5Z"),
                           std::string("\xCE\xA3\xCE\x91"), std::string("\xC4\xB0stanbul")}) {
    EXPECT_EQ(lowercasedText(text), foundation::lowercased(text)) << text;
  }
}

TEST(KeyIndex, FindsTheKeyOfANameHoweverItIsWritten) {
  KeyIndex index;
  const std::vector<std::string> keys = {"Garlic risotto 1371", "Crème brûlée", "ΣΑΛΆΤΑ", "Soup"};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(index.add(keys[i]), i);

  struct Case {
    std::string name;
    std::size_t key;
  } cases[] = {
      {"garlic RISOTTO 1371", 0},
      {" \tGarlic risotto 1371\n", 0},
      {"CRÈME BRÛLÉE", 1},
      {"crème brûlée", 1},
      {"σαλάτα", 2},
      {"soup", 3},
      {"SOUP ", 3},
      {"Garlic risotto 137", KeyIndex::npos},
      {"Garlic risotto 13711", KeyIndex::npos},
      {"Soups", KeyIndex::npos},
      {"", KeyIndex::npos},
  };
  // The near misses, one digit short or one letter too many, show that the whole name has to
  // match.
  for (const auto& c : cases) EXPECT_EQ(index.find(c.name), c.key) << c.name;
  EXPECT_EQ(index.add("SOUP"), 3u);  // an existing key keeps its number
  EXPECT_EQ(index.size(), keys.size());
}

// Enough keys to make the index grow many times over; each must keep the number it got when added.
// Searching in capitals makes every lookup depend on the lowered form.
TEST(KeyIndex, KeepsEveryKeyAsItGrows) {
  KeyIndex index;
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("Dish number " + std::to_string(i));
  for (const std::string& name : names) index.add(name);
  ASSERT_EQ(index.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(index.find("DISH NUMBER " + std::to_string(i)), i);
  }
  EXPECT_EQ(index.find("Dish number 5000"), KeyIndex::npos);
}

}  // namespace
}  // namespace mensaro::store
