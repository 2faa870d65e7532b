/*
 * Checks where the program keeps its data and that the folders are private. The root is worked out
 * from environment variables, which each test sets for itself, and the other paths hang below it.
 * Asking for a path creates the folders leading to it but not the file it names. The current
 * bundle identifier is process-wide state that picks the container when no identifier is passed.
 */
#include "platform/foundation/paths.h"

#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace mensaro::foundation {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The mask drops the file type bits, leaving only the permissions.
unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(PathsTest, RootComesFromTheEnvironmentInOrder) {
  struct Case {
    const char* mensaroHome;
    const char* xdgDataHome;
    const char* home;
    const char* root;
  };
  // MENSARO_HOME is used as it stands, while the other two get a subfolder added. An empty value
  // counts as unset, so the second row moves on to XDG_DATA_HOME.
  const Case cases[] = {
      {"/m", "/x", "/h", "/m"},
      {"", "/x", "/h", "/x/mensaro"},
      {nullptr, "/x", "/h", "/x/mensaro"},
      {nullptr, "relative", "/h", "/h/.local/share/mensaro"},  // XDG wants absolute paths
      {nullptr, nullptr, "/h", "/h/.local/share/mensaro"},
  };
  for (const Case& c : cases) {
    ScopedEnv a("MENSARO_HOME", c.mensaroHome);
    ScopedEnv b("XDG_DATA_HOME", c.xdgDataHome);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(paths::root(), c.root);
  }
}

TEST(PathsTest, FoldersAreCreatedPrivateOnFirstUse) {
  TempDir dir;
  const auto root = dir / "deep" / "root";
  ScopedEnv home("MENSARO_HOME", root.c_str());
  ::umask(022);
  // With umask 022 a plainly created folder would get mode 0755, so the 0700 checks below prove
  // that the mode is set on purpose.
  EXPECT_FALSE(std::filesystem::exists(root));

  // These lookups have to come before the loop below, because they are what creates the folders it
  // inspects.
  const auto docs = paths::documentsDirectory(kDayWidgetBundleId);
  EXPECT_EQ(docs, root / "containers" / kDayWidgetBundleId / "Documents");
  EXPECT_EQ(paths::standardDefaultsFile(kAppBundleId),
            root / "containers" / kAppBundleId / "Preferences.sqlite");
  EXPECT_EQ(paths::groupDefaultsFile(kAppGroup), root / "groups" / kAppGroup / "Preferences.sqlite");
  EXPECT_EQ(paths::cloudDatabaseFile(), root / "cloud.sqlite");
  EXPECT_EQ(paths::watchDirectory(), root / "watch");
  for (const auto& folder : {root, root / "containers", docs, root / "containers" / kAppBundleId,
                             root / "groups" / kAppGroup, root / "watch"}) {
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  }
  // Files are not created by asking for their path.
  EXPECT_FALSE(std::filesystem::exists(root / "cloud.sqlite"));

  // Changes the default used by the call without an argument. It is set to the app's identifier
  // afterwards, so later tests in this process do not get the cart widget's container.
  setBundleIdentifier(kCartWidgetBundleId);
  EXPECT_EQ(paths::documentsDirectory(), root / "containers" / kCartWidgetBundleId / "Documents");
  setBundleIdentifier(kAppBundleId);
}

TEST(PathsTest, EnsurePrivateDirectoryFailsUnderAFile) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  // A regular file stands where a parent folder is needed; the call answers false and does not
  // throw.
  EXPECT_FALSE(paths::ensurePrivateDirectory(dir / "file" / "sub"));
  EXPECT_TRUE(paths::ensurePrivateDirectory(dir / "a" / "b"));
  EXPECT_TRUE(paths::ensurePrivateDirectory(dir / "a" / "b"));  // already there
}

TEST(PathsTest, PlainIdentifiers) {
  for (const char* ok : {"mensaro.app", "group.mensaro.contents", "a-b_c.9", "x"}) {
    EXPECT_TRUE(paths::isPlainIdentifier(ok)) << ok;
  }
  // An identifier becomes a folder name below the root, so separators and parent steps are
  // refused. Single dots inside a name are fine, but a leading dot or two in a row are not.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a..b", ".hidden", "a b", "ä", "a\\b"}) {
    EXPECT_FALSE(paths::isPlainIdentifier(bad)) << bad;
  }
}

}  // namespace
}  // namespace mensaro::foundation
