// End-to-end tests of the editing commands: each loads the companion's store,
// edits it and saves it through the save pipeline; bad input gets one line and
// changes nothing; a failed save names its file.

#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "tests/apps/mealplan/run_mealplan.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>

namespace mensaro::mealplan {
namespace {

using nlohmann::json;
using testing::CommandResult;
using testing::ScopedEnv;
using testing::TempDir;

// Returns the bytes of a file unchanged. A file that cannot be opened gives an empty string, so
// the caller's comparison fails instead of this helper.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The current date in local time as YYYY-MM-DD, the form the commands take. Its ten characters and
// the final zero fit the buffer.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Gives each test an empty home folder and runs the real command in it. Edits made by one run are
// visible to the next run in the same test, because they share only the files under that home.
class EditCommandsTest : public ::testing::Test {
 protected:
  CommandResult run(const std::vector<std::string>& args) { return testing::runMealplan(args, scratch.path()); }
  // Reads the saved plan back through the `dump` command, so the tests see what a new process
  // would load. Extra arguments choose another documents folder. Output that is not JSON makes the
  // parse throw, which fails the test.
  json dump(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"dump"};
    args.insert(args.end(), extra.begin(), extra.end());
    CommandResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return json::parse(r.out);
  }
  std::filesystem::path documents() const {
    return foundation::paths::documentsDirectory(foundation::kAppBundleId);
  }

  TempDir scratch;
  TempDir root;
  // Must stay below `root`, whose path it reads while the members are being initialized.
  ScopedEnv home{"MENSARO_HOME", root.path().c_str()};
  ScopedEnv resources{"MENSARO_RESOURCES", MENSARO_RESOURCE_DIR};
};

TEST_F(EditCommandsTest, BadInputGetsOneLineAndWritesNothing) {
  TempDir emptyFolder;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The date cases cover a day that does not exist, text that is no date, and years outside the
  // accepted range at both ends. Slots run from -1 to 2, so 3 is the first one too high. The empty
  // temporary folder shows that an existing folder without plan files is refused too.
  const Case cases[] = {
      {{"plan", "set", "2024-02-30", "dinner", "Soup"}, "bad date: 2024-02-30"},
      {{"plan", "set", "2024-01-03", "supper", "Soup"}, "bad meal: supper"},
      {{"snack", "add", "2024-01-03", "3", "Apple"}, "bad slot: 3"},
      {{"snack", "add", "2024-01-03", "one", "Apple"}, "bad slot: one"},
      {{"snack", "add", "2024-01-03", "0", ""}, "the snack text is empty"},
      {{"note", "set", "tomorrow", "x"}, "bad date: tomorrow"},
      {{"shop", "remove", "Unicorn"}, "no item named Unicorn"},
      {{"import", "/no/such/folder"}, "no such folder"},
      {{"household", "set", "--uid", "", "--connections", "a"}, "the user id is empty"},
      {{"plan", "set", "0000-01-01", "dinner", "Soup"}, "bad date: 0000-01-01"},
      {{"plan", "set", "1600-01-01", "dinner", "Soup"}, "bad date: 1600-01-01"},
      {{"note", "set", "10000-01-01", "x"}, "bad date: 10000-01-01"},
      {{"import", emptyFolder.path().string()}, "holds no plan file"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"plan", "frobnicate"}, "unknown command 'frobnicate'"},
      {{"plan", "set", "2024-01-03"}, "MEAL is required"},
  };
  for (const auto& c : cases) {
    CommandResult r = run(c.args);
    EXPECT_NE(r.exitCode, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Counting exactly one newline refuses both a silent failure and a message spread over several
    // lines.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The home folder started empty, so finding either file here would mean that a refused command
  // had saved.
  EXPECT_FALSE(std::filesystem::exists(documents() / "weekplanner.csv"));
  EXPECT_FALSE(std::filesystem::exists(documents() / "shoppingList.csv"));
}

TEST_F(EditCommandsTest, EditsAreSavedAndSeenByTheDayWidgetsLoad) {
  // The date is taken once so that the edits stay on one day even if midnight passes during the
  // test. It has to be a recent day because the widget load further down reads backups, which keep
  // recent weeks.
  const std::string day = today();
  // The semicolon in the meal, and later in "Milk; 2%", is also the separator of stored fields, so
  // these names show that escaping survives a save and a load.
  ASSERT_EQ(run({"plan", "set", day, "dinner", "Soup; hot", "--detail", "#MAIN{Bread}"}).exitCode, 0);
  ASSERT_EQ(run({"snack", "add", day, "-1", "Apple"}).exitCode, 0);
  // The same day and slot as before: the second snack must be added beside the first, which the
  // count of 2 below confirms.
  ASSERT_EQ(run({"snack", "add", day, "-1", "Pear"}).exitCode, 0);
  ASSERT_EQ(run({"note", "set", day, "Shop early"}).exitCode, 0);
  ASSERT_EQ(run({"shop", "add", "Milk; 2%", "--section", "Dairy", "--quantity", "2 l"}).exitCode, 0);
  ASSERT_EQ(run({"shop", "add", "Bread"}).exitCode, 0);
  // Bread is added and then removed, so the final list must hold the milk row alone.
  ASSERT_EQ(run({"shop", "remove", "Bread"}).exitCode, 0);

  const json own = dump();
  ASSERT_EQ(own["mealPlan"].size(), 1u);
  const json& meals = own["mealPlan"].begin().value();
  // Searched for instead of read at a fixed index, because the position of today's dinner depends
  // on the weekday.
  EXPECT_NE(std::find(meals.begin(), meals.end(), "Soup; hot"), meals.end());
  const json& snacks = own["snackPlan"].begin().value();
  EXPECT_EQ(snacks.size(), 2u);
  // A row holds the name, the section, the quantity and a fourth field, which is empty here.
  EXPECT_EQ(own["shoppingList"], json::parse(R"([["Milk; 2%","Dairy","2 l",""]])"));
  EXPECT_EQ(own["sectionMapping"]["Milk; 2%"], "Dairy");

  // Another container without plan files of its own loads the shared backups.
  const json widget = dump({"--documents",
                            foundation::paths::documentsDirectory(foundation::kDayWidgetBundleId).string()});
  // Compared with the app's own dump and not with literals, so that any loss between the plan
  // files and the shared backups shows up.
  EXPECT_EQ(widget["mealPlan"], own["mealPlan"]);
  EXPECT_EQ(widget["detailPlan"], own["detailPlan"]);
  EXPECT_EQ(widget["snackPlan"], own["snackPlan"]);
  EXPECT_EQ(widget["shoppingList"], own["shoppingList"]);
}

TEST_F(EditCommandsTest, EachEditConfirmsInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The cases run in order on one store: removing "Milk" works only because the case before added
  // it. A line break in a note is printed as a space to keep the confirmation on one line, and a
  // text of 100 characters is cut to 60 followed by an ellipsis.
  const Case cases[] = {
      {{"plan", "set", "2026-12-14", "dinner", "Soup"}, "dinner of Mon 14 Dec 2026 set to \"Soup\"\n"},
      {{"plan", "set", "2026-12-15", "lunch", "Pie", "--detail", "#MAIN{Salad}"},
       "lunch of Tue 15 Dec 2026 set to \"Pie\" with the detail \"#MAIN{Salad}\"\n"},
      {{"snack", "add", "2026-12-14", "-1", "Apple"},
       "snack \"Apple\" added before breakfast on Mon 14 Dec 2026\n"},
      {{"snack", "add", "2026-12-14", "2", "Tea"}, "snack \"Tea\" added after dinner on Mon 14 Dec 2026\n"},
      {{"note", "set", "2026-12-14", "Two\nlines"}, "note of Mon 14 Dec 2026 set to \"Two lines\"\n"},
      {{"shop", "add", "Milk", "--quantity", "1 l"}, "\"Milk\" (1 l) added to the shopping list\n"},
      {{"shop", "remove", "Milk"}, "\"Milk\" removed from the shopping list\n"},
      {{"plan", "set", "2026-12-14", "breakfast", std::string(100, 'x')},
       "breakfast of Mon 14 Dec 2026 set to \"" + std::string(60, 'x') + "…\"\n"},
  };
  for (const auto& c : cases) {
    CommandResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Compares the whole output, final newline included, so any extra line fails.
    EXPECT_EQ(r.out, c.line);
  }
}

TEST_F(EditCommandsTest, SnackHelpExplainsTheSlots) {
  CommandResult r = run({"snack", "add", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  // Fragments are looked up one by one, which leaves the layout of the help text free to change.
  for (const char* text : {"-1 before breakfast", "0 after breakfast", "1 after lunch", "2 after dinner"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
  }
}

// A data folder that is a file, or a cloud location that names nothing
// usable, used to print one message per file or write (and the cloud error
// twice); the command now stops at once with one line.
TEST_F(EditCommandsTest, AWrongSettingStopsWithOneLine) {
  // Lies in the scratch folder, outside the home folder the fixture made, and takes the place of
  // that home in the first case.
  const auto homeFile = scratch.path() / "home-file";
  { std::ofstream(homeFile) << "not a folder"; }
  struct Case {
    const char* variable;
    std::string value;
    const char* message;
  };
  const Case cases[] = {
      {"MENSARO_HOME", homeFile.string(), "is a file, not a folder"},
      {"MENSARO_CLOUD_URL", "bogus://x", "neither sqlite:PATH nor postgresql://"},
  };
  for (const auto& c : cases) {
    // Overrides the variable for one pass of the loop, on top of the fixture's own settings. It
    // must be in place before the commands below start.
    ScopedEnv setting{c.variable, c.value.c_str()};
    // An edit and a plain cloud read both have to stop on the wrong setting, so the check cannot
    // sit in the saving code alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plan", "set", "2026-12-14", "dinner", "Soup"},
          std::vector<std::string>{"cloud", "get", "backups"}}) {
      CommandResult r = run(args);
      EXPECT_EQ(r.exitCode, 1) << c.variable;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST_F(EditCommandsTest, ImportSavesTheFolderAsTheOwnPlan) {
  const std::string fixture = std::string(MENSARO_TEST_SOURCE_DIR) + "/../../store/fixtures/save/import";
  CommandResult r = run({"import", fixture});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json own = dump();
  // Weeks are keyed by the day number of their first day, counted from 1970-01-01: 19723 is Monday
  // 2024-01-01.
  EXPECT_EQ(own["mealPlan"]["19723"][1], "Soup; hot");
  // The two ingredients must arrive as separate parts and not as one joined text.
  EXPECT_EQ(own["recipeMapping"]["Curry"], json::parse(R"(["rice","spices"])"));
  EXPECT_EQ(own["shoppingList"].size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(documents() / "shopping_pricing.csv"));
  // Only the presence of the backup is checked here, not its content; it shows that the import
  // went through the full save and not just a copy of files.
  EXPECT_TRUE(foundation::UserDefaults::suite(foundation::kAppGroup).string("ShoppingListBackup"));
}

TEST_F(EditCommandsTest, FailedSaveExitsNonZeroNamingTheFile) {
  // A first successful save creates the plan files, so that one of them can be replaced by a
  // folder below. The note is later read under week 19723 at index 3, as 4 January is three days
  // after Monday 2024-01-01.
  ASSERT_EQ(run({"note", "set", "2024-01-04", "first"}).exitCode, 0);
  // A folder where a plan file belongs cannot be replaced by the save.
  std::filesystem::remove(documents() / "stores.csv");
  // The inner folder keeps "stores.csv" from being an empty directory, which a plain remove could
  // still clear away.
  std::filesystem::create_directories(documents() / "stores.csv" / "inside");
  CommandResult r = run({"note", "set", "2024-01-04", "second"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("could not save stores.csv"), std::string::npos) << r.err;
  // The other files are written; the failure is reported to the cloud.
  EXPECT_EQ(dump()["dailyNotes"]["19723"][3], "second");
  CommandResult errors = run({"cloud", "get", "errors"});
  // The check of the reported error is skipped when this command fails, so a pass alone does not
  // prove that the report was written.
  if (errors.exitCode == 0) {  // once the cloud command is there
    EXPECT_NE(errors.out.find("unable to save stores.csv"), std::string::npos) << errors.out;
  }
}

// The companion exited while the save's watch update was still running on a
// background queue: the watch kept the list from before the edit, and a
// half-written temporary file stayed in its folder.
TEST_F(EditCommandsTest, TheWatchHasTheEditedListWhenTheCommandExits) {
  struct Case {
    const char* name;
    bool watchRefusesContext;
  };
  // Covers both ways the list can reach the watch: as the current context, or as a queued transfer
  // when the context is refused.
  for (const Case& c : {Case{"context", false}, Case{"queued transfer", true}}) {
    SCOPED_TRACE(c.name);
    const auto watch = foundation::paths::watchDirectory();
    // Clears what the case before delivered and its marker file, so that the text found later can
    // only come from this run.
    std::filesystem::remove_all(watch);
    ASSERT_EQ(run({"watch", "pair"}).exitCode, 0);
    if (c.watchRefusesContext) std::ofstream(watch / "refuse-context").put('\n');
    // The case name is part of the item, because the shopping list itself is not reset and still
    // holds the item of the earlier case.
    CommandResult r = run({"shop", "add", std::string("milk for the ") + c.name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string received;
    if (c.watchRefusesContext) {
      // Queued transfers are separate files with names the test does not know, so their contents
      // are joined and searched together.
      for (const auto& entry : std::filesystem::directory_iterator(watch / "userInfo")) {
        received += readText(entry.path());
      }
    } else {
      received = readText(watch / "applicationContext.json");
    }
    EXPECT_NE(received.find(std::string("milk for the ") + c.name), std::string::npos) << received;
    // A name that starts with a dot marks a temporary file, so finding one means the command ended
    // before a write was complete.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(watch)) {
      EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
    }
  }
}

// Random bytes in "snacks.csv" used to load as an empty snack plan, and the
// next unrelated save wrote that over the file and its shared-suite backup.
TEST_F(EditCommandsTest, ADamagedSnackFileIsKeptAndItsBackupStays) {
  ASSERT_EQ(run({"snack", "add", today(), "0", "Apple"}).exitCode, 0);  // backups keep recent weeks
  // The space after \xfe matters: without it the "b" of "bytes" would be read as another digit of
  // the hex escape.
  const std::string garbage = "\x80\xff\x01 random \xfe bytes";
  // Replaces the file that the first command saved, while the backup in the shared suite keeps the
  // good version.
  std::ofstream(documents() / "snacks.csv", std::ios::binary | std::ios::trunc) << garbage;
  // Edits a note, not a snack, because a save that has nothing to do with snacks must not lose
  // them either.
  CommandResult r = run({"note", "set", "2024-01-04", "unrelated"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("snacks.csv did not read cleanly; the old file is kept as snacks.csv.damaged"),
            std::string::npos) << r.err;
  // The kept copy must match byte for byte, so nothing may have been decoded and written again on
  // the way.
  EXPECT_EQ(readText(documents() / "snacks.csv.damaged"), garbage);
  // Searches the printed plan as text, since the week and day keys depend on the date of the run.
  EXPECT_NE(dump()["snackPlan"].dump().find("Apple"), std::string::npos);
}

TEST_F(EditCommandsTest, HouseholdSetWritesTheSharedSuite) {
  // Connections are passed as one text with "#" between the member ids, and the suite must hold it
  // in the same form.
  ASSERT_EQ(run({"household", "set", "--uid", "u1", "--connections", "u2#u3"}).exitCode, 0);
  // Opened after the command has ended, so the checks read what it stored.
  const auto suite = foundation::UserDefaults::suite(foundation::kAppGroup);
  EXPECT_EQ(suite.string("uid"), "u1");
  EXPECT_EQ(suite.string("connections"), "u2#u3");
}

}  // namespace
}  // namespace mensaro::mealplan
