// A plan file that does not read cleanly is never replaced silently. Random
// bytes in "snacks.csv" used to load as an empty snack plan, and the next
// unrelated save wrote that empty plan over the file and over its shared-suite
// backup, so the snacks were gone without a word.

#include "platform/foundation/user_defaults.h"
#include "store/damaged_files.h"
#include "store/store_hooks.h"
#include "tests/store/save_test_support.h"

#include <gmock/gmock.h>

#include <fstream>
#include <mutex>

namespace mensaro::store {
namespace {

using testing::readText;
using testing::SaveTest;

// Not UTF-8 anywhere near the start: a lone continuation byte and a byte
// that never occurs in UTF-8, around a line that would read as a record.
const std::string kGarbage = "\x80\xff junk\n19723;Garbage meal;;\n\xc3(\xfe\n";

class DamagedFilesTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    storeHooks().keptDamagedFile = [this](const std::string& file, const std::string& keptAs) {
      std::lock_guard lock(mutex_);
      kept_.push_back(file + " -> " + keptAs);
    };
  }
  void TearDown() override {
    storeHooks() = StoreHooks{};
    SaveTest::TearDown();
  }

  // Saves `plan` through the save pipeline (files and shared-suite backups).
  void save(const MealPlanPtr& plan) {
    int result = -1;
    plan->requestSave(0, false, false, false, [&](int r) { result = r; });
    dispatcher_->runUntilIdle();
    ASSERT_EQ(result, 1);
  }
  void overwrite(const char* file, const std::string& bytes) {
    std::ofstream(documents() / file, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::vector<std::string> kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

  std::mutex mutex_;
  std::vector<std::string> kept_;
};

MealPlanPtr examplePlan() {
  auto plan = MealPlan::create();
  TextList meals(21);
  meals[0] = "Soup";
  plan->mealPlan[19723] = meals;
  plan->detailPlan[19723] = TextList(21);
  plan->snackPlan[19723]["0.0.0"] = "Apple";
  plan->snackPlanDetail[19723]["0.0.0"] = "";
  plan->shoppingList.push_back({"milk", "", "1", ""});
  plan->dailyNotes[19723] = TextList{"Market day", "", "", "", "", "", ""};
  return plan;
}

// The three files with a shared-suite backup read as unreadable when they
// are not UTF-8, so the backup applies; the save after it keeps the bytes.
TEST_F(DamagedFilesTest, AFileWithABackupThatIsNotUtf8LoadsItsBackupAndIsKept) {
  struct Case {
    const char* file;
    std::function<bool(const MealPlan&)> holdsTheBackup;
  };
  const Case cases[] = {
      {kWeekPlannerFile,
       [](const MealPlan& p) { return p.mealPlan.size() == 1 && p.mealPlan.at(19723)[0] == "Soup"; }},
      {kSnacksFile,
       [](const MealPlan& p) { return p.snackPlan.size() == 1 && p.snackPlan.at(19723).at("0.0.0") == "Apple"; }},
      {kShoppingListFile,
       [](const MealPlan& p) { return p.shoppingList.size() == 1 && p.shoppingList[0][0] == "milk"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    save(examplePlan());
    overwrite(c.file, kGarbage);
    kept_.clear();

    MealPlanPtr loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(c.holdsTheBackup(*loaded));
    save(loaded);
    EXPECT_EQ(readText(documents() / (std::string(c.file) + kDamagedSuffix)), kGarbage);
    EXPECT_THAT(kept(), ::testing::ElementsAre(std::string(c.file) + " -> " + c.file + kDamagedSuffix));
    MealPlanPtr again = load();
    ASSERT_TRUE(again);
    EXPECT_TRUE(c.holdsTheBackup(*again)) << "the save wrote the backup's contents back";
    // Read cleanly now: the next save keeps nothing more.
    kept_.clear();
    save(again);
    EXPECT_THAT(kept(), ::testing::IsEmpty());
  }
}

// Files without a backup keep the records they can read, as before, and are
// kept whole before the save replaces them.
TEST_F(DamagedFilesTest, OtherFilesKeepTheirReadableRecordsAndAreKept) {
  save(examplePlan());
  const std::string notes = "\n19723;Market day;;;;;;\n\xff\xfe;broken\n";
  overwrite(kDailyNotesFile, notes);

  MealPlanPtr loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->dailyNotes.at(19723)[0], "Market day");
  save(loaded);
  EXPECT_EQ(readText(documents() / (std::string(kDailyNotesFile) + kDamagedSuffix)), notes);
  EXPECT_THAT(kept(), ::testing::ElementsAre(std::string(kDailyNotesFile) + " -> " +
                                             kDailyNotesFile + kDamagedSuffix));
}

TEST_F(DamagedFilesTest, CleanFilesAreReplacedWithoutKeepingAnything) {
  save(examplePlan());
  MealPlanPtr loaded = load();
  ASSERT_TRUE(loaded);
  save(loaded);
  EXPECT_THAT(kept(), ::testing::IsEmpty());
  for (const auto& entry : std::filesystem::directory_iterator(documents())) {
    EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
  }
}

// A damaged file that cannot be kept is not replaced either.
TEST_F(DamagedFilesTest, AFileThatCannotBeKeptIsNotReplaced) {
  save(examplePlan());
  overwrite(kRecipesFile, kGarbage);
  ASSERT_TRUE(load());
  // A folder in the way of the kept copy makes keeping it fail.
  std::filesystem::create_directories(documents() / (std::string(kRecipesFile) + kDamagedSuffix) / "x");
  auto plan = examplePlan();
  int result = -1;
  plan->requestSave(0, false, false, false, [&](int r) { result = r; });
  dispatcher_->runUntilIdle();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readText(documents() / kRecipesFile), kGarbage);
}

}  // namespace
}  // namespace mensaro::store
