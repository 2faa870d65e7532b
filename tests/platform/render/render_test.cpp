/*
 * Renders sample widgets with the Pango measurer and the bundled images, then examines pixels,
 * frames, buttons and the text output. The helper render() lays a view out at the size of its
 * widget family and draws that one layout as bitmap, PNG and SVG, keeping the last two as files.
 * Tests then take frames from the layout and look at the same places in the bitmap. Text sizes
 * depend on the fonts installed, so most checks use bounds and pixel counts instead of exact
 * frames. The closing test reads named colours and image sizes from the bundle.
 */
#include "platform/render/asset_catalog.h"
#include "platform/render/hit_test.h"
#include "platform/render/pango_measurer.h"
#include "platform/render/renderer.h"
#include "platform/render/text_rendition.h"
#include "platform/ui/bundle_assets.h"

#include "sample_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace mensaro::ui {
namespace {

using testing::dayWidget;
using testing::shoppingWidget;

// The second name is the one that must wrap in the large widget, so it has to stay long.
const std::vector<std::string> kMeals{"Porridge with apple and cinnamon",
                                      "Tomato soup with a cheese toastie and a green salad",
                                      "Lentil curry"};

AssetCatalog catalog() { return AssetCatalog::inResourceDirectory(MENSARO_RESOURCE_DIR); }

// Renders are written here so that they can be looked at.
void keep(const std::string& name, const std::string& bytes) {
  // Opening a file this way replaces an earlier one, so renders that should both survive need
  // different names.
  std::filesystem::path dir = std::filesystem::path(MENSARO_BINARY_DIR) / "ui-renders";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The layout says where an item should be and the bitmap what was drawn there; checks need both
// from the same run.
struct Rendered {
  Layout layout;
  Bitmap bitmap;
};

Rendered render(const View& view, WidgetFamily family, ColorScheme scheme, const std::string& name) {
  PangoTextMeasurer texts;
  AssetCatalog assets = catalog();
  Rendered r;
  r.layout = layoutView(view, widgetSize(family), texts, assets);
  RenderOptions options{scheme};
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(renderBitmap(r.layout, assets, options, r.bitmap));
  std::string png, svg;
  EXPECT_TRUE(renderPng(r.layout, assets, options, png));
  EXPECT_TRUE(renderSvg(r.layout, assets, options, svg));
  keep(name + ".png", png);
  keep(name + ".svg", svg);
  // A PNG file starts with the byte 0x89, so the letters are found at positions 1 to 3.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  return r;
}

// The frames keep the visiting order of forEachNode, which the cut-off test relies on when it
// compares each row with the one before.
std::vector<Rect> framesOf(const Layout& layout, const std::function<bool(const View&)>& which) {
  std::vector<Rect> frames;
  forEachNode(layout.root(), [&](const LayoutNode& n) {
    if (which(*n.view)) frames.push_back(n.frame);
  });
  return frames;
}

// Pixels in the rectangle that differ clearly from the background colour.
int inkIn(const Bitmap& bitmap, const Rect& r, Color background, double scale = 2) {
  int ink = 0;
  // Frames are in points and the bitmap has two pixels to a point, so a frame from 10 to 20 covers
  // pixel rows 20 to 39.
  for (int y = static_cast<int>(r.y * scale); y < static_cast<int>(r.maxY() * scale); ++y) {
    for (int x = static_cast<int>(r.x * scale); x < static_cast<int>(r.maxX() * scale); ++x) {
      auto p = bitmap.pixel(x, y);
      // Colour components run from 0 to 1 and pixels from 0 to 255. The differences of the three
      // channels are added up: 20 in each makes 60 and is still ignored, which keeps faint edge
      // smoothing out of the count.
      const int d = std::abs(p.red - static_cast<int>(background.red * 255)) +
                    std::abs(p.green - static_cast<int>(background.green * 255)) +
                    std::abs(p.blue - static_cast<int>(background.blue * 255));
      ink += d > 60;
    }
  }
  return ink;
}

TEST(Render, DayWidgetsDrawIconsTextsAndArrowsInTheirFrames) {
  for (WidgetFamily family : {WidgetFamily::medium, WidgetFamily::large}) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      const std::string name = "day-" + std::string(familyName(family)) + "-" + std::string(schemeName(scheme));
      SCOPED_TRACE(name);
      // Has to match the background the widget draws, or every pixel would count as ink and the
      // checks below would prove nothing.
      const Color background = colorFromHex(scheme == ColorScheme::dark ? "#222222" : "#FFFBF8");
      Rendered r = render(dayWidget(family, scheme, kMeals, {"Yoghurt", "Nuts"}), family, scheme, name);
      const Size canvas = widgetSize(family);
      // The options set only the colour scheme, so this also fixes the default scale of two pixels
      // to a point.
      EXPECT_EQ(r.bitmap.width, canvas.width * 2);
      // Background inside, transparent outside the rounded corner.
      auto inside = r.bitmap.pixel(r.bitmap.width / 2, r.bitmap.height - 2);
      EXPECT_EQ(inside.alpha, 255);
      EXPECT_EQ(inside.red, static_cast<int>(std::lround(background.red * 255)));
      EXPECT_EQ(r.bitmap.pixel(0, 0).alpha, 0);

      auto images = framesOf(r.layout, [](const View& v) { return v.is<node::Image>(); });
      auto texts = framesOf(r.layout, [](const View& v) { return v.is<node::Text>(); });
      auto symbols = framesOf(r.layout, [](const View& v) { return v.is<node::SymbolImage>(); });
      // One icon for each of the three meals at least; how many snacks find room is left open.
      EXPECT_GE(images.size(), 3u);
      EXPECT_EQ(symbols.size(), 2u);
      // An item that was laid out but not drawn would leave its frame in the background colour and
      // count 0.
      for (const Rect& f : images) EXPECT_GT(inkIn(r.bitmap, f, background), 20) << f.x << "," << f.y;
      for (const Rect& f : texts) EXPECT_GT(inkIn(r.bitmap, f, background), 10) << f.x << "," << f.y;
      for (const Rect& f : symbols) EXPECT_GT(inkIn(r.bitmap, f, background), 10);
      // Everything drawn lies inside the widget, and no two items overlap.
      std::vector<Rect> all = images;
      all.insert(all.end(), texts.begin(), texts.end());
      all.insert(all.end(), symbols.begin(), symbols.end());
      for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_GE(all[i].minX(), 0);
        EXPECT_LE(all[i].maxX(), canvas.width);
        EXPECT_LE(all[i].maxY(), canvas.height + 0.01);
        // Starting at i + 1 visits each pair once and never compares a frame with itself.
        for (size_t j = i + 1; j < all.size(); ++j) EXPECT_FALSE(all[i].intersects(all[j]));
      }
    }
  }
}

TEST(Render, ALargeWidgetWithManySnacksCutsOffCleanlyAtTheBottom) {
  std::vector<std::string> snacks;
  // Nine names that are long enough to wrap need more height than the large widget has.
  for (int i = 0; i < 9; ++i) snacks.push_back("Snack " + std::to_string(i) + " with a fairly long name to wrap");
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    Rendered r = render(dayWidget(WidgetFamily::large, scheme, kMeals, snacks), WidgetFamily::large, scheme,
                        "day-large-many-snacks-" + std::string(schemeName(scheme)));
    auto rows = framesOf(r.layout, [](const View& v) {
      const auto* stack = v.as<node::Stack>();
      return stack && stack->axis == Axis::horizontal;
    });
    // Makes sure there are rows to compare, since the loop below would pass without any.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_LT(rows.size(), 2u + 3u + snacks.size());  // some rows did not fit
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_LE(rows[i].maxY(), 354.01);
      if (i > 0) {
        // Rows come from top to bottom, so if each starts no higher than the end of the one
        // before, no two of them can overlap.
        EXPECT_GE(rows[i].minY(), rows[i - 1].maxY());
      }
    }
    // The header, with its arrows, stays at the top.
    EXPECT_EQ(buttons(r.layout).size(), 2u);
  }
}

TEST(Render, LongMealNamesWrapInTheLargeWidget) {
  PangoTextMeasurer texts;
  AssetCatalog assets = catalog();
  Layout layout = layoutView(dayWidget(WidgetFamily::large, ColorScheme::light, kMeals, {}),
                             widgetSize(WidgetFamily::large), texts, assets);
  // Stays false when the text is not found at all, so a missing meal fails the test too.
  bool wrapped = false;
  forEachNode(layout.root(), [&](const LayoutNode& n) {
    if (auto* t = n.view->as<node::Text>(); t && t->string == kMeals[1]) {
      // The height stands for more than one line, and a maxLines of 0 shows that the text was not
      // limited to the lines that fit.
      wrapped = n.frame.height > 30 && n.maxLines == 0;
    }
  });
  EXPECT_TRUE(wrapped);
}

TEST(Render, AMissingIconDrawsNothingAndTheRestRenders) {
  // The first name has no image. The second is a path and must count as missing too, not be
  // followed to a file.
  const View view = vStack({hStack({image("no_such_icon", 24), text("Soup")}),
                            hStack({image("../assets/breakfast", 24), text("Bread")})})
                        .containerBackground(colorFromHex("#FFFBF8"));
  Rendered r = render(view, WidgetFamily::medium, ColorScheme::light, "missing-icon");
  auto images = framesOf(r.layout, [](const View& v) { return v.is<node::Image>(); });
  auto texts = framesOf(r.layout, [](const View& v) { return v.is<node::Text>(); });
  ASSERT_EQ(images.size(), 2u);
  for (const Rect& f : images) {
    // A missing icon still takes its place, so the text beside it does not move.
    EXPECT_EQ(f.width, 24);
    // Exactly zero: not even a placeholder may be drawn.
    EXPECT_EQ(inkIn(r.bitmap, f, colorFromHex("#FFFBF8")), 0);
  }
  for (const Rect& f : texts) EXPECT_GT(inkIn(r.bitmap, f, colorFromHex("#FFFBF8")), 10);
}

TEST(Render, ShoppingWidgetPagedRendersRowsAndBothArrows) {
  std::vector<std::string> items;
  for (int i = 0; i < 10; ++i) items.push_back("Item number " + std::to_string(i) + " (2 kg)");
  // One entry that needs several lines, so the arrows are also tested below rows of unequal
  // height.
  items[3] = "A very long shopping list entry that needs more than one line to be shown (1 bag)";
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    Rendered r = render(shoppingWidget(scheme, items, true, true), WidgetFamily::large, scheme,
                        "shopping-" + std::string(schemeName(scheme)));
    auto found = findButton(r.layout, "next", true);
    ASSERT_TRUE(found.has_value());
    // Together with the next line this puts the arrow's whole frame in the bottom right quarter,
    // beyond x = 169 and y = 177.
    EXPECT_GT(found->frame.minX(), 338 / 2);
    EXPECT_GT(found->frame.minY(), 354 / 2);
  }
}

TEST(Render, TapOnTheRenderedArrowGivesItsIntent) {
  PangoTextMeasurer texts;
  AssetCatalog assets = catalog();
  Layout layout = layoutView(dayWidget(WidgetFamily::medium, ColorScheme::light, kMeals, {}),
                             widgetSize(WidgetFamily::medium), texts, assets);
  ASSERT_EQ(buttons(layout).size(), 2u);
  auto next = findButton(layout, "next", true, "MediumSwitchDayIntent");
  auto prev = findButton(layout, "next", false);
  // Both are dereferenced below, so the test must stop here if either is absent.
  ASSERT_TRUE(next && prev);
  EXPECT_LT(prev->frame.maxX(), next->frame.minX());
  EXPECT_EQ(hitTest(layout, next->frame.center()),
            (appintents::IntentValue{"MediumSwitchDayIntent", {{"next", true}}}));
  EXPECT_EQ(hitTest(layout, prev->frame.center())->parameter("next"), false);
  // A point between the two arrows and below them, where a tap has no intent.
  EXPECT_FALSE(hitTest(layout, {169, 100}).has_value());
  // The medium widget has a button with next set to true, but for another intent, so the intent
  // name has to take part in the search.
  EXPECT_FALSE(findButton(layout, "next", true, "ShoppingScrollIntent").has_value());
}

TEST(Render, TextRenditionHasOneLinePerRow) {
  PangoTextMeasurer texts;
  AssetCatalog assets = catalog();
  Layout layout = layoutView(dayWidget(WidgetFamily::medium, ColorScheme::dark, kMeals, {}),
                             widgetSize(WidgetFamily::medium), texts, assets);
  const std::string rendition = renderText(layout);
  keep("day-medium-dark.txt", rendition);
  keep("day-medium-dark-boxed.txt", renderText(layout, {0, true}));
  std::vector<std::string> lines;
  std::string::size_type start = 0, end;
  // Collects only lines ended by a newline; a last line without one would be missing from the
  // count of four, the header and three meals.
  while ((end = rendition.find('\n', start)) != std::string::npos) {
    lines.push_back(rendition.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << rendition;
  // Both sides are byte positions, equal only if nothing but spaces stands before the arrow.
  EXPECT_EQ(lines[0].find_first_not_of(' '), lines[0].find("◀")) << lines[0];
  EXPECT_NE(lines[0].find("Tue, Mar 5"), std::string::npos);
  // The arrow takes three bytes in UTF-8, so this compares the last character and also rules out
  // trailing spaces.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "▶");
  // Searching backwards from position 0 can match only there, which makes this a test for the
  // start of the line.
  EXPECT_EQ(lines[1].rfind("[breakfast]", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(kMeals[0]), std::string::npos);
  EXPECT_NE(lines[2].find("[lunch]"), std::string::npos);
  EXPECT_NE(lines[3].find("[dinner] "), std::string::npos);
}

}  // namespace
}  // namespace mensaro::ui

namespace mensaro::ui {
namespace {

TEST(BundleAssets, NamedColoursAndImagesComeFromTheBundle) {
  foundation::Bundle bundle(MENSARO_RESOURCE_DIR);
  EXPECT_EQ(namedColor(bundle, "WidgetBackground", ColorScheme::light), colorFromHex("#FFFBF8"));
  EXPECT_EQ(namedColor(bundle, "WidgetBackground", ColorScheme::dark), colorFromHex("#222222"));
  // An unknown name gives no value instead of some default colour, so the caller can tell the
  // difference.
  EXPECT_FALSE(namedColor(bundle, "NoSuchColour", ColorScheme::dark).has_value());

  AssetCatalog assets = assetCatalog(bundle);
  // Dark icons are images of their own, found by the suffix in the name and not through a colour
  // scheme.
  for (const char* name : {"breakfast", "lunch", "dinner", "snack", "breakfast_dark", "lunch_dark",
                           "dinner_dark", "snack_dark"}) {
    auto size = assets.intrinsicSize(name);
    ASSERT_TRUE(size.has_value()) << name;
    // The size stored in the image, independent of the 24 points at which a layout may show it.
    EXPECT_EQ(*size, (Size{64, 64})) << name;
  }
  EXPECT_FALSE(assets.contains("missing"));
  EXPECT_FALSE(assets.contains("../strings/en"));
  // This check needs no catalog and judges the name alone: an absolute path and a leading dot are
  // both refused.
  EXPECT_FALSE(AssetCatalog::isValidName("/etc/passwd"));
  EXPECT_FALSE(AssetCatalog::isValidName(".hidden"));
}

}  // namespace
}  // namespace mensaro::ui
