// Damaged plan files: every reader finishes and keeps every well-formed
// record, whatever else the file holds.

#include "store/store_json.h"
#include "store_test_support.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace mensaro::store {
namespace {

using testing::StoreTest;

// Feeds the plan readers well-formed records mixed with damage and checks that the records come
// through. probes() pairs a plan file with one good record and a check for it, and damages() lists
// the broken texts. One test crosses both lists on text in memory, another does the same for the
// backup restorers, and the fixture's tests go through real files, first each alone with a huge
// line and then all in one load. The checks look for the record and not for an exact plan, as
// damaged lines may leave entries of their own.
template <typename C, typename V>
bool contains(const C& c, const V& v) {
  return std::find(c.begin(), c.end(), v) != c.end();
}

// One well-formed record of each plan file and how to find it after a read.
struct Probe {
  const char* file;
  std::string record;
  // Must not throw when the record is absent, hence the count() before at() in the entries below.
  std::function<bool(const MealPlan&)> kept;
};

std::vector<Probe> probes() {
  // Builds the check for a text-to-text map from a member pointer. The inner lambda captures the
  // pointer by value, as it is called long after mapped itself is gone.
  auto mapped = [](TextMap MealPlan::*map) {
    return [map](const MealPlan& p) {
      auto it = (p.*map).find("Milk");
      return it != (p.*map).end() && it->second == "Dairy";
    };
  };
  return {
      {kWeekPlannerFile, "19723;Soup", [](const MealPlan& p) { return p.mealPlan.count(19723) == 1; }},
      {kSnacksFile, "19723;1.0.0;Apple", [](const MealPlan& p) { return p.snackPlan.count(19723) == 1; }},
      {kSnackDetailsFile, "19723;1.0.0;x", [](const MealPlan& p) { return p.snackPlanDetail.count(19723) == 1; }},
      {kReserveFile, "Stew;slow", [](const MealPlan& p) {
         // extras and extraDetails are parallel lists: the position of "Stew" in the first must
         // hold "slow" in the second.
         auto it = std::find(p.extras.begin(), p.extras.end(), "Stew");
         return it != p.extras.end() && p.extraDetails[it - p.extras.begin()] == "slow";
       }},
      {kSuggestionsFile, "Curry", [](const MealPlan& p) { return contains(p.suggestions, "Curry"); }},
      {kImportedRecipesFile, "Chili", [](const MealPlan& p) { return contains(p.importedRecipes, "Chili"); }},
      {kCategoriesFile, "Dinner", [](const MealPlan& p) { return contains(p.categories, "Dinner"); }},
      {kCatMappingFile, "Curry;Dinner", [](const MealPlan& p) { return p.categoriesMapping.count("Curry") == 1; }},
      {kRecipesFile, "Curry;onion", [](const MealPlan& p) { return p.recipeMapping.count("Curry") == 1; }},
      {kRecipeInstructionsFile, "Curry;Fry", [](const MealPlan& p) { return p.recipeInstructions.count("Curry") == 1; }},
      {kRecipeRatingsFile, "Curry;4", [](const MealPlan& p) {
         return p.recipeRatings.count("Curry") == 1 && p.recipeRatings.at("Curry") == 4;
       }},
      {kIngredientsFile, "Curry;onion;", [](const MealPlan& p) {
         return p.ingredientsList.count("Curry") == 1 && p.ingredientsList.at("Curry") == TextList{"onion"};
       }},
      {kMealRulesFile, "a;b;c;d;e;f;g;h", [](const MealPlan& p) {
         return contains(p.mealRules, Row{"a", "b", "c", "d", "e", "f", "g", "h"});
       }},
      {kOldShoppingListFile, "Milk;Dairy", [](const MealPlan& p) { return contains(p.oldShoppingList, Row{"Milk", "Dairy"}); }},
      {kShoppingListFile, "Milk;Dairy", [](const MealPlan& p) { return contains(p.shoppingList, Row{"Milk", "Dairy"}); }},
      {kFridgeItemsFile, "Cheese;Dairy;1;x", [](const MealPlan& p) { return contains(p.fridgeList, Row{"Cheese", "Dairy", "1", "x"}); }},
      {kShoppingSuggestionsFile, "Bread", [](const MealPlan& p) { return contains(p.shoppingSuggestions, "Bread"); }},
      {kStoresFile, "Market", [](const MealPlan& p) { return contains(p.stores, "Market"); }},
      {kShoppingSectionsFile, "Dairy", [](const MealPlan& p) { return contains(p.shoppingSections, "Dairy"); }},
      {kFridgeSectionsFile, "Top", [](const MealPlan& p) { return contains(p.fridgeSections, "Top"); }},
      {kShoppingSectionMappingFile, "Milk;Dairy", mapped(&MealPlan::sectionMapping)},
      {kFridgeSectionMappingFile, "Milk;Dairy", mapped(&MealPlan::fridgeSectionMapping)},
      {kShoppingImageMappingFile, "Milk;Dairy", mapped(&MealPlan::imageMapping)},
      {kShoppingImageSyncMappingFile, "Milk;Dairy", mapped(&MealPlan::imageSyncMapping)},
      {kShoppingPricingFile, "Milk;l;1.5", [](const MealPlan& p) {
         return contains(p.shoppingPricing, ShoppingPricing{"Milk", "l", 1.5});
       }},
      {kDailyNotesFile, "19723;Mon", [](const MealPlan& p) { return p.dailyNotes.count(19723) == 1; }},
  };
}

const PlanFileReader& readerFor(const char* file) {
  for (const auto& reader : planFileReaders()) {
    if (std::string_view(reader.file) == file) return reader;
  }
  // A probe for a file without a reader fails its test here instead of being passed over.
  throw std::logic_error(file);
}

struct Damage {
  const char* name;
  std::string text;
};

// The NUL text is given its length, 10, because a plain literal would end at the first NUL and
// leave just "a". The key text goes past the 64-bit limit of about 9.2e18 in both directions, and
// the separator text ends in a run of 262144 of them.
std::vector<Damage> damages() {
  return {
      {"invalid UTF-8", "\xff\xfe\xfd;\xc3\x28;\xe2\x82\n\xc0\xaf"},
      {"NUL bytes", std::string("a\0b;\0;c\0\n\0", 10)},
      {"only separators", ";;;;;;;;\n;\n" + std::string(1 << 18, ';')},
      {"key beyond 64 bits", "99999999999999999999999;x;y\n-99999999999999999999999;1.0.0;z"},
      {"tag without its brace", "#MAIN{Rice;#PREPTIME{\n#MAIN{\n1;#STARTER{a;#DESSERT{"},
      {"markers cut short", "#SEMICOLON;#newline;#SEMI#newline#COLON#"},
  };
}

TEST(BadInput, EveryReaderKeepsItsWellFormedRecordsAmongDamagedLines) {
  for (const Probe& probe : probes()) {
    for (const Damage& damage : damages()) {
      // Damage before and after: a week-keyed or key-value reader may join
      // the lines after a record to it, but never loses the record.
      std::string text = "\n" + damage.text + "\n" + probe.record + "\n" + damage.text;
      // A fresh plan for each pair keeps a record from an earlier round from passing for this one.
      MealPlan plan;
      TextLines lines(text);
      EXPECT_TRUE(readerFor(probe.file).read(plan, lines).ok);
      EXPECT_TRUE(probe.kept(plan)) << probe.file << " with " << damage.name;
      // Whatever the reader kept of the damage must also go out as JSON, and nlohmann's dump()
      // throws on invalid UTF-8 by default.
      EXPECT_NO_THROW(storeJsonText(plan));
    }
  }
}

TEST(BadInput, BackupTextsKeepTheirWellFormedRecords) {
  for (const Damage& damage : damages()) {
    std::string week = "\n" + damage.text + "\n19723;Soup\n" + damage.text;
    std::string snacks = "\n" + damage.text + "\n19723;1.0.0;Apple\n" + damage.text;
    std::string shopping = "\n" + damage.text + "\nMilk;Dairy\n" + damage.text;
    MealPlan plan;
    restoreWeekPlanText(plan, week);
    restoreSnackText(plan.snackPlan, snacks);
    restoreShoppingListText(plan, shopping);
    // The first slot has to be exactly "Soup" although damage follows the record. at() throws, and
    // so fails the test, if the week is missing.
    EXPECT_EQ(plan.mealPlan.at(19723)[0], "Soup") << damage.name;
    EXPECT_EQ(plan.snackPlan.at(19723).at("1.0.0"), "Apple") << damage.name;
    EXPECT_TRUE(contains(plan.shoppingList, Row{"Milk", "Dairy"})) << damage.name;
  }
}

class BadFileTest : public StoreTest {};

TEST_F(BadFileTest, TenMegabyteLineInEveryFile) {
  std::string longLine(10 << 20, 'x');
  // 10 << 20 is 10485760 characters. The separator halfway makes two fields of about 5 MiB, so
  // that key-value readers meet a long key as well as a long value.
  longLine[longLine.size() / 2] = ';';
  for (const Probe& probe : probes()) {
    std::filesystem::path file = documents() / probe.file;
    // The record stands on both sides of the long line. For ingredients the list must still be
    // just "onion" after the record was read twice.
    testing::writeFile(file, "\n" + probe.record + "\n" + longLine + "\n" + probe.record);
    MealPlan plan;
    FileLines lines(file);
    EXPECT_TRUE(readerFor(probe.file).read(plan, lines).ok) << probe.file;
    EXPECT_TRUE(probe.kept(plan)) << probe.file;
    std::filesystem::remove(file);
  }
}

// Files that are not UTF-8 keep their good records, except the three with a
// shared-suite backup: those read as unreadable, so that their backup (none
// here) applies instead.
TEST_F(BadFileTest, LoadOfAFolderOfDamagedFilesKeepsTheGoodRecords) {
  for (const Probe& probe : probes()) {
    writePlanFile(probe.file, "\n" + probe.record + "\n\xff\xfe\0;;\n" + std::string(3, '\0'));
  }
  MealPlanPtr l = load();
  const std::set<std::string> backedUp = {kWeekPlannerFile, kSnacksFile, kShoppingListFile};
  for (const Probe& probe : probes()) {
    // Checked both ways: a record from one of the three files in backedUp must be absent, as
    // finding it would mean that the damaged file was used after all.
    EXPECT_EQ(probe.kept(*l), !backedUp.count(probe.file)) << probe.file;
  }
  // parse() throws on malformed output. The key must be there even though the shopping list's own
  // file counted as unreadable.
  nlohmann::json json = nlohmann::json::parse(storeJsonText(*l));
  EXPECT_TRUE(json.contains("shoppingList"));
}

}  // namespace
}  // namespace mensaro::store
