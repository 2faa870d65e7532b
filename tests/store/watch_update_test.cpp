// The store's side of the watch link, through the paired-watch folder: a save
// sends the snapshot's shopping and fridge texts, a refused context falls back
// to a queued transfer, and a load hands the texts it read to the connector.

#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/watchconnectivity/folder_watch_session.h"
#include "store/serializers.h"
#include "tests/store/save_test_support.h"
#include "watch/watch_connector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace mensaro::store {
namespace {

class WatchUpdateTest : public testing::SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    watchDir_ = foundation::paths::watchDirectory();
    // The marker file stands for a paired watch. The temporary stream closes at the end of the
    // statement, so the file is on disk before the test body runs.
    std::ofstream(watchDir_ / watchconnectivity::kPairedFile).put('\n');
  }

  // Gives JSON null when no context file can be read, and a discarded value when its text does not
  // parse. The discarded value is neither null nor an object, so a damaged file fails both kinds
  // of check below.
  nlohmann::json context() const {
    std::string text;
    if (!foundation::readFile(watchDir_ / watchconnectivity::kApplicationContextFile, text)) {
      return nullptr;
    }
    return nlohmann::json::parse(text, nullptr, false);
  }

  int savedWith(MealPlanPtr plan) {
    // Stays -1 if the completion never runs, so the 1 the tests expect cannot come about by
    // accident.
    int result = -1;
    plan->requestSave(0, false, false, false, [&](int r) { result = r; });
    dispatcher_->runUntilIdle();
    return result;
  }

  std::filesystem::path watchDir_;
};

TEST_F(WatchUpdateTest, SaveSendsShoppingAndEmptyFridgeTextsAsTheContext) {
  auto plan = MealPlan::create();
  plan->shoppingList = {{"Milk", "dairy", "1 l"}, {"Bread", "bakery"}};
  ASSERT_EQ(savedWith(plan), 1);

  const auto sent = context();
  ASSERT_TRUE(sent.is_object()) << "no application context written";
  EXPECT_EQ(sent.value("data", ""), "\nMilk;dairy;1 l\nBread;bakery");
  // value() would return the same empty text for a missing key, so the presence of fridge is
  // checked on its own.
  ASSERT_TRUE(sent.contains("fridge"));
  EXPECT_EQ(sent["fridge"], "");
  EXPECT_TRUE(foundation::UserDefaults::standard().boolean(watch::kInitialLoadWatchKey));
}

TEST_F(WatchUpdateTest, RefusedContextQueuesTheSamePayloadAsUserInfo) {
  std::ofstream(watchDir_ / "refuse-context").put('\n');
  auto plan = MealPlan::create();
  plan->shoppingList = {{"Milk", "dairy"}};
  plan->fridgeList = {{"Eggs", "top"}};
  ASSERT_EQ(savedWith(plan), 1);

  EXPECT_TRUE(context().is_null());
  std::vector<std::filesystem::path> queued;
  for (const auto& entry : std::filesystem::directory_iterator(watchDir_ / "userInfo")) {
    // Names with a leading dot are passed over and do not count as queued transfers.
    if (entry.path().filename().string().front() != '.') queued.push_back(entry.path());
  }
  ASSERT_EQ(queued.size(), 1u);
  std::string text;
  ASSERT_TRUE(foundation::readFile(queued.front(), text));
  const auto payload = nlohmann::json::parse(text);
  EXPECT_EQ(payload.value("data", ""), "\nMilk;dairy");
  // A fridge row of two cells is written out to four, hence the closing semicolons, while the
  // shopping row above gets no padding.
  EXPECT_EQ(payload.value("fridge", ""), "\nEggs;top;;");
}

TEST_F(WatchUpdateTest, NoPairedWatchSendsNothingAndSetsNoFlag) {
  // Takes back the marker from SetUp; the save itself must still succeed with 1.
  std::filesystem::remove(watchDir_ / watchconnectivity::kPairedFile);
  auto plan = MealPlan::create();
  plan->shoppingList = {{"Milk", "dairy"}};
  ASSERT_EQ(savedWith(plan), 1);
  EXPECT_TRUE(context().is_null());
  EXPECT_FALSE(foundation::UserDefaults::standard().hasValue(watch::kInitialLoadWatchKey));
}

TEST_F(WatchUpdateTest, LoadHandsTheTextsAsReadToTheConnector) {
  ASSERT_TRUE(foundation::writeFileAtomically(documents() / kShoppingListFile,
                                              "\nMilk;dairy\r\nBread;bakery"));
  ASSERT_TRUE(foundation::writeFileAtomically(documents() / kFridgeItemsFile, "\nEggs;top;;"));
  auto plan = MealPlan::create();
  bool loaded = false;
  plan->loadAll([&](LoadOutcome) { loaded = true; });
  dispatcher_->runUntilIdle();
  ASSERT_TRUE(loaded);
  auto& connector = watch::WatchConnector::shared();
  // The leading empty line is gone, CRLF has become LF and the last line has gained an end: the
  // text is put together from the lines read, not copied from the file.
  EXPECT_EQ(connector.initialShoppingLoad(), "Milk;dairy\nBread;bakery\n");
  EXPECT_EQ(connector.initialFridgeLoad(), std::optional<std::string>("Eggs;top;;\n"));
}

}  // namespace
}  // namespace mensaro::store
