// How texts are handed to pango: every script the plan may hold finds a font
// (no missing-glyph boxes), and only the part of a text a widget can show is
// shaped, so a huge entry costs no more than a full widget.

#include "platform/render/pango_measurer.h"
#include "platform/render/pango_text_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace mensaro::ui {
namespace {

// Emoji and CJK names used to draw as boxes: the fonts were missing and the
// renderer's font had no such glyphs. Pango counts the glyphs it had to draw
// as unknown; with the fonts the set-up installs there are none.
TEST(TextShaping, EmojiAndCjkNamesFindGlyphs) {
  const char* texts[] = {
      "🍎 Apple pie 🥧",  // emoji
      "苹果派",            // Chinese
      "りんごのパイ",      // Japanese
      "사과 파이",         // Korean
      "Crème brûlée",      // Latin with accents
  };
  PangoContext* context = internal::newTextContext();
  for (const char* text : texts) {
    PangoLayout* layout = pango_layout_new(context);
    internal::setText(layout, text, TextStyle{Font::footnote, false}, 300);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << text;
    g_object_unref(layout);
  }
  g_object_unref(context);
}

TEST(TextShaping, OnlyTheShownPartOfAHugeTextIsShaped) {
  const size_t most = kMostShownCharacters;
  std::string accented;
  for (size_t i = 0; i < most + 10; ++i) accented += "é";
  struct Case {
    const char* name;
    std::string text;
    size_t bytesShaped;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"short", "Porridge", 8},
      {"exactly the limit", std::string(most, 'a'), most},
      {"five megabytes", std::string(5 << 20, 'a'), most},
      {"two-byte characters, cut between them", accented, most * 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownPart(c.text).size(), c.bytesShaped) << c.name;
  }
  // The measurer sees the shown part: a 5 MB name measures like its first lines.
  PangoTextMeasurer measurer;
  const std::string huge(5 << 20, 'x');
  const TextMetrics whole = measurer.measure(huge, {}, 300);
  const TextMetrics shown = measurer.measure(std::string(most, 'x'), {}, 300);
  EXPECT_EQ(whole.lineCount, shown.lineCount);
}

}  // namespace
}  // namespace mensaro::ui
