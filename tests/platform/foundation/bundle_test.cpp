/*
 * Checks how a resource folder becomes version text, localized strings, image paths and colours,
 * and what callers get when parts of it are missing. The fixture writes a small folder to disk
 * before each of its tests, and the test then opens a Bundle on it. The other tests cover the
 * language picked from the environment, absent and malformed folders, and the main bundle of the
 * build. A lookup that finds nothing gives a fallback value, so the reason has to be read from
 * resourceStatus().
 */
#include "platform/foundation/bundle.h"

#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mensaro::foundation {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Parent folders are made first because an ofstream does not create them. The stream is a
// temporary, so the file is flushed and closed when the statement ends, before a Bundle can read
// it.
void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write(dir / "Info.json", R"({"CFBundleShortVersionString": "2.3.1", "CFBundleVersion": "7"})");
    write(dir / "strings" / "en.json", R"({"mensaro_widget": "Day plan", "only_en": "English", "n": 5})");
    // The Dutch table leaves out "only_en" on purpose, so that asking for it in Dutch has to go on
    // to the English table.
    write(dir / "strings" / "nl.json", R"({"mensaro_widget": "Dagplanning"})");
    write(dir / "assets" / "breakfast.svg", "<svg/>");
    // Covers both forms of a colour: an object with light and dark values, and one plain string
    // that serves for both.
    write(dir / "assets" / "colors.json",
          R"({"WidgetBackground": {"light": "#FFFFFF", "dark": "#1C1C1E"}, "Accent": "#FF9500"})");
  }
  TempDir dir;
};

TEST_F(BundleTest, VersionStringsAndAssets) {
  Bundle bundle(dir.path());
  EXPECT_TRUE(bundle.resourceStatus().ok) << bundle.resourceStatus().message;
  EXPECT_EQ(bundle.shortVersionString(), "2.3.1");
  struct Case {
    const char* key;
    const char* language;
    const char* text;
  };
  for (Case c : {Case{"mensaro_widget", "nl", "Dagplanning"}, Case{"mensaro_widget", "en", "Day plan"},
                 Case{"only_en", "nl", "English"},      // English next
                 Case{"only_en", "fr", "English"},      // no table at all
                 Case{"missing_key", "nl", "missing_key"},  // the key itself last
                 Case{"n", "en", "n"}}) {              // not text: as if missing
    EXPECT_EQ(bundle.localizedString(c.key, c.language), c.text) << c.key << " " << c.language;
  }
  EXPECT_EQ(bundle.imagePath("breakfast"), dir / "assets" / "breakfast.svg");
  EXPECT_EQ(bundle.imagePath("lunch"), std::nullopt);
  EXPECT_EQ(bundle.imagePath("../Info"), std::nullopt);
  EXPECT_EQ(bundle.colorHex("WidgetBackground", "dark"), "#1C1C1E");
  EXPECT_EQ(bundle.colorHex("WidgetBackground", "light"), "#FFFFFF");
  EXPECT_EQ(bundle.colorHex("Accent", "dark"), "#FF9500");
  EXPECT_EQ(bundle.colorHex("Missing", "light"), std::nullopt);
}

TEST_F(BundleTest, CurrentLanguageDecidesAnEmptyLanguage) {
  Bundle bundle(dir.path());
  // LANG decides only when the three variables ranked above it give nothing, so they are cleared
  // in case the shell running the test has them set.
  ScopedEnv a("LANGUAGE", nullptr), b("LC_ALL", nullptr), c("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", "nl_NL.UTF-8");
  EXPECT_EQ(bundle.localizedString("mensaro_widget"), "Dagplanning");
}

TEST(BundleLanguageTest, CurrentLanguageFromTheEnvironment) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  // The first non-empty value wins, in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. "nl:en"
  // gives its first entry, and region, encoding and modifier are cut off, so "de_DE@euro" becomes
  // "de". "C" and "POSIX" count as set: with LC_ALL "C" the answer is "en" although LANG says
  // "nl_NL".
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, nullptr, "nl_NL.UTF-8", "nl"},
      {nullptr, nullptr, "nl_BE", "en_US.UTF-8", "nl"},
      {nullptr, "de_DE@euro", "nl_BE", "en_US", "de"},
      {"nl:en", "en_US.UTF-8", nullptr, nullptr, "nl"},
      {"", "", "", "NL", "nl"},
      {nullptr, "C", nullptr, "nl_NL", "en"},
      {nullptr, "POSIX", nullptr, nullptr, "en"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "en"},
  };
  for (const Case& c : cases) {
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages),
        l("LANG", c.lang);
    EXPECT_EQ(Bundle::currentLanguage(), c.expected);
  }
}

TEST(BundleMissingTest, AMissingOrBrokenFolderFallsBackAndSaysWhy) {
  TempDir dir;
  Bundle missing(dir / "nowhere");
  EXPECT_FALSE(missing.resourceStatus().ok);
  EXPECT_NE(missing.resourceStatus().message.find("nowhere"), std::string::npos);
  EXPECT_EQ(missing.shortVersionString(), std::nullopt);
  EXPECT_EQ(missing.localizedString("mensaro_widget", "nl"), "mensaro_widget");
  EXPECT_EQ(missing.imagePath("breakfast"), std::nullopt);
  EXPECT_EQ(missing.colorHex("WidgetBackground", "light"), std::nullopt);

  // Two kinds of damage: text that does not parse, and valid JSON whose top level is an array
  // instead of an object.
  write(dir / "broken" / "Info.json", "{not json");
  write(dir / "broken" / "strings" / "en.json", "[1, 2]");
  Bundle broken(dir / "broken");
  EXPECT_FALSE(broken.resourceStatus().ok);
  EXPECT_NE(broken.resourceStatus().message.find("Info.json"), std::string::npos);
  EXPECT_EQ(broken.shortVersionString(), std::nullopt);
  EXPECT_EQ(broken.localizedString("k", "en"), "k");
}

TEST(BundleMainTest, FindsTheBuildsResourceFolderAboveTheExecutable) {
  ScopedEnv none("MENSARO_RESOURCES", nullptr);
  const Bundle& bundle = Bundle::main();
  EXPECT_TRUE(bundle.resourceStatus().ok) << bundle.resourceStatus().message;
  // Both sides are made canonical, so links or ".." steps in either path do not make equal folders
  // look different.
  EXPECT_EQ(std::filesystem::canonical(bundle.resourceDirectory()),
            std::filesystem::canonical(MENSARO_RESOURCE_DIR));
  EXPECT_TRUE(bundle.shortVersionString().has_value());
}

}  // namespace
}  // namespace mensaro::foundation
