// Finding and loading the server backend's module: the order of the places,
// and every module that must be refused, each with one line naming the file.

#include "platform/cloud/backend_module.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace mensaro::cloud {
namespace {

namespace fs = std::filesystem;
using mensaro::testing::TempDir;

// The parent folders come first because an ofstream creates only the file. The content is plain
// text: enough for a search that looks for a file, and deliberately not a loadable shared object,
// which the "not a shared object" case relies on.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "module";
}

TEST(PostgresModuleSearchTest, TakesTheFirstPlaceThatHoldsTheModule) {
  TempDir dir;
  const fs::path beside = dir / "bin";
  const fs::path built = dir / "build" / kPostgresModuleFile;
  const fs::path fromEnvironment = dir / "elsewhere" / "module.so";
  struct Case {
    const char* name;
    bool besideExists, builtExists, environmentExists;
    std::string environment;
    // nullopt means the search must fail, and only then is problem compared; the rows that find a
    // module leave problem empty.
    std::optional<fs::path> found;
    std::string problem;  // part of the one line when nothing is found
  };
  const Case cases[] = {
      {"all three: beside the program", true, true, true, fromEnvironment, beside / kPostgresModuleFile, ""},
      {"then the build tree", false, true, true, fromEnvironment, built, ""},
      {"then the environment", false, false, true, fromEnvironment, fromEnvironment, ""},
      {"a relative variable is never consulted first", true, false, false, "module.so",
       beside / kPostgresModuleFile, ""},
      {"a relative variable", false, false, false, "libmensaro_postgres.so", std::nullopt,
       "MENSARO_POSTGRES_MODULE \"libmensaro_postgres.so\" is not an absolute path"},
      {"nowhere, no variable", false, false, false, "", std::nullopt,
       "is missing: not beside the program"},
      {"nowhere, variable names nothing", false, false, false, fromEnvironment, std::nullopt,
       "not at " + fromEnvironment.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty tree. Otherwise the file beside the program from the first
    // row would still be there in the second and win over the build tree.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    if (c.besideExists) touch(beside / kPostgresModuleFile);
    if (c.builtExists) touch(built);
    if (c.environmentExists) touch(fromEnvironment);
    foundation::Status status;
    auto found = findPostgresModule({beside, built, c.environment}, status);
    EXPECT_EQ(found, c.found);
    // On failure the message must hold the expected reason and stay on a single line.
    if (!c.found) {
      EXPECT_NE(status.message.find(c.problem), std::string::npos) << status.message;
      EXPECT_EQ(status.message.find('\n'), std::string::npos) << status.message;
    }
  }
}

TEST(PostgresModuleLoadTest, LoadsThisBuildsModule) {
  foundation::Status status;
  const PostgresModule* module = loadPostgresModule(MENSARO_POSTGRES_MODULE_BUILT, status);
  ASSERT_NE(module, nullptr) << status.message;
  EXPECT_TRUE(status);
  auto backend = module->makeBackend("postgresql://127.0.0.1:1/none", "");
  ASSERT_NE(backend, nullptr);
  // The expected description repeats nothing of the URL the backend was made with.
  EXPECT_EQ(backend->describe(), "cloud server");
  // The process's own search ends at the same module.
  EXPECT_EQ(postgresModule(status), module) << status.message;
}

// A module that could be swapped by someone else, or one this program cannot
// use, is refused before it runs; the line names the file and the reason.
TEST(PostgresModuleLoadTest, RefusesModulesItMustNotRun) {
  TempDir dir;
  const fs::path shared = dir / "shared";  // a folder anybody may write
  fs::create_directory(shared);
  // Set in a separate step because the mode of a newly created folder is cut down by the umask,
  // while permissions() applies the bits as given.
  fs::permissions(shared, fs::perms::all);
  struct Case {
    const char* name;
    // A function rather than a path, so each file is set up only when its case runs; it returns
    // the path to load.
    std::function<fs::path()> place;
    const char* problem;
  };
  const Case cases[] = {
      {"relative path", [] { return fs::path(kPostgresModuleFile); }, "is not an absolute path"},
      {"missing", [&] { return dir / "none.so"; }, "cannot be read"},
      {"in a folder others may write",
       [&] {
         // A copy of the good module, so only the folder's mode can be the reason for the refusal.
         fs::copy_file(MENSARO_POSTGRES_MODULE_BUILT, shared / kPostgresModuleFile);
         return shared / kPostgresModuleFile;
       },
       "which others may write; not loaded"},
      {"linked from a folder others may write",
       [&] {
         // The target is the same module that loads well in the test above, so the refusal must
         // come from the folder that holds the link.
         fs::create_symlink(MENSARO_POSTGRES_MODULE_BUILT, shared / "link.so");
         return shared / "link.so";
       },
       "which others may write; not loaded"},
      {"writable by others itself",
       [&] {
         fs::copy_file(MENSARO_POSTGRES_MODULE_BUILT, dir / "open.so");
         // The add option keeps the existing mode bits and sets only the write bit for others. The
         // folder is not the shared one, so here the file's own mode decides.
         fs::permissions(dir / "open.so", fs::perms::others_write, fs::perm_options::add);
         return dir / "open.so";
       },
       "may be written by others; not loaded"},
      {"not a shared object",
       [&] {
         // Gets past the checks of path and mode and fails only when the loader is asked to open
         // it.
         touch(dir / "text.so");
         return dir / "text.so";
       },
       "cannot be loaded: "},
      {"another build's module", [] { return fs::path(MENSARO_MODULE_OF_ANOTHER_BUILD); },
       "is of another build (another build, this program is "},
      {"no module at all", [] { return fs::path(MENSARO_MODULE_WITHOUT_ENTRY); },
       "has no mensaro_postgres_module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.place();
    foundation::Status status;
    EXPECT_EQ(loadPostgresModule(file, status), nullptr);
    EXPECT_FALSE(status);
    // With a start position of 0, rfind can match only at the very beginning, so this tests that
    // the message starts with the file's name.
    EXPECT_EQ(status.message.rfind("PostgreSQL module " + file.string() + " ", 0), 0u) << status.message;
    EXPECT_NE(status.message.find(c.problem), std::string::npos) << status.message;
    EXPECT_EQ(status.message.find('\n'), std::string::npos) << status.message;
  }
}

}  // namespace
}  // namespace mensaro::cloud
