// The serializers produce the plan-file layouts exactly: a line feed before
// every record, the escapes of the field codec where the readers decode, and
// the plain texts where peers read them undecoded.

#include "store/meal_plan.h"
#include "store/serializers.h"

#include <gtest/gtest.h>

namespace mensaro::store {
namespace {

// Builds a list of empty texts with a few positions filled. Each index must be below size, so 20
// is the last one for a week of 21 meals. The daily notes pass 7 instead.
TextList week(std::initializer_list<std::pair<int, const char*>> set, size_t size = 21) {
  TextList list(size);
  for (const auto& [index, text] : set) list[index] = text;
  return list;
}

TEST(SerializersTest, EmptyCollectionsGiveEmptyTexts) {
  auto plan = MealPlan::create();
  for (const char* file : kRestoreFileOrder) {
    EXPECT_EQ(serializeFile(*plan, file), std::optional<std::string>("")) << file;
  }
  EXPECT_EQ(serializeFile(*plan, kImportedRecipesFile), std::optional<std::string>(""));
  // An unknown name gives nullopt, which keeps it apart from a known file whose collection is
  // empty and whose text is "".
  EXPECT_EQ(serializeFile(*plan, "other.csv"), std::nullopt);
}

TEST(SerializersTest, WeekPlanWritesMealsThenDetailsAndFillsMissingDetails) {
  WeekTexts meals{{19723, week({{0, "Oats"}, {4, "Soup; hot"}})}, {19730, week({{20, "A\nB"}})}};
  WeekTexts details{{19723, week({{0, "#PREPTIME{5}"}})}, {19744, week({{1, "orphan"}})}};
  const std::string text = serializeWeekPlan(meals, details);
  // A record has the key, 21 meals and 21 details. Soup is meal 4, so 16 separators stand for the
  // empty meals 5 to 20. The first detail follows, and 20 more separators stand for the other
  // details.
  const std::string first = "\n19723;Oats;;;;Soup#SEMICOLON# hot" + std::string(16, ';') +
                            ";#PREPTIME{5}" + std::string(20, ';');
  // Meal 20 is the last, so 20 separators come before the empty meals' end and one more before its
  // text. This key has no details, and 21 empty fields take their place.
  const std::string second = "\n19730" + std::string(20, ';') + ";A#newline#B" + std::string(21, ';');
  EXPECT_EQ(text, first + second);  // keys only in the details are not written
}

TEST(SerializersTest, WeekKeyedTextsAndSnacks) {
  EXPECT_EQ(serializeDailyNotes({{7, week({{2, "Shop;early"}}, 7)}, {14, {}}}),
            "\n7;;;Shop#SEMICOLON#early;;;;\n14");
  // The slots are written in text order of their keys: "1.-1.0" comes before "1.0.0" because a
  // minus sign sorts before a zero. Carriage return and line feed are replaced one by one, giving
  // two marks. A day without snacks still writes its key.
  SnackPlan snacks{{19723, {{"1.0.0", "Apple"}, {"1.-1.0", "Tea\r\nnow"}}}, {19730, {}}};
  EXPECT_EQ(serializeSnackPlan(snacks), "\n19723;1.-1.0;Tea#newline##newline#now;1.0.0;Apple\n19730");
}

TEST(SerializersTest, ListsAndMaps) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Entries are joined with ":::", so two empty ones give ":::" alone. No entries and a single
  // empty entry both leave nothing after the separator, and the file cannot tell them apart.
  const std::map<std::string, TextList> recipes{
      {"Pie", {"crust", "apple;s"}}, {"Empty", {}}, {"One", {""}}, {"Two", {"", ""}}, {" \t", {"x"}}};
  // The row layouts differ on purpose. Shopping rows are cut at 7 fields but not filled up, while
  // fridge rows are cut or filled to 4. In the reserve, dishes and details pair up by their
  // original position, so "lost" goes with its empty dish and Rice keeps its own empty detail.
  const Case cases[] = {
      {"reserve skips empty dishes and their details",
       serializeReserve({"Stew", "", "Rice"}, {"slow;", "lost", ""}), "\nStew;slow#SEMICOLON#\nRice;"},
      {"reserve with a shorter detail list", serializeReserve({"A", "B"}, {"a"}), "\nA;a\nB;"},
      {"suggestions skip empty texts", serializeSuggestions({"Pie", "", "Soup\n"}), "\nPie\nSoup#newline#"},
      {"non-empty texts", serializeNonEmptyTexts({"", "Dinner"}), "\nDinner"},
      {"text map", serializeTextMap({{"k;1", "v\n2"}}), "\nk#SEMICOLON#1;v#newline#2"},
      {"recipes: no entries, one empty, two empty; a blank name is not written",
       serializeRecipes(recipes), "\nEmpty;\nOne;\nPie;crust:::apple#SEMICOLON#s\nTwo;:::"},
      {"ratings of 1 or more", serializeRatings({{"A", 0}, {"B", 3}, {"C", -2}, {"D;x", 9}}),
       "\nB;3\nD#SEMICOLON#x;9"},
      {"ingredients end every record with a separator",
       serializeIngredients({{"Pie", {"flour", "1;2"}}, {"Tea", {}}}), "\nPie;flour;1#SEMICOLON#2;\nTea;"},
      {"meal rules", serializeMealRules({{"a", "b;", "", "", "", "", "", "h"}}), "\na;b#SEMICOLON#;;;;;;h"},
      {"shopping rows: at most 7 fields, rows without fields skipped",
       serializeShoppingRows({{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {}, {"Milk; 2%"}}),
       "\n1;2;3;4;5;6;7\nMilk#SEMICOLON# 2%"},
      {"fridge rows: exactly 4 fields", serializeFridgeRows({{"Milk", "dairy"}, {"a", "b", "c", "d", "e"}}),
       "\nMilk;dairy;;\na;b;c;d"},
      {"stores and sections stay plain, empty items included", serializePlainTexts({"A;B", "", "[none]"}),
       "\nA;B\n\n[none]"},
      {"shopping suggestions are escaped", serializeShoppingSuggestions({"Milk; 2%", ""}),
       "\nMilk#SEMICOLON# 2%\n"},
      {"mappings are escaped", serializeMapping({{"Milk; 2%", "dairy\nfresh"}}),
       "\nMilk#SEMICOLON# 2%;dairy#newline#fresh"},
      {"prices: shortest round trip with a digit after the point",
       serializePricing({{"Milk", "l", 2.0}, {"Salt", "g", 0.5}, {"Tea", "", 1.1}}),
       "\nMilk;l;2.0\nSalt;g;0.5\nTea;;1.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(SerializersTest, SnackFilesAreCompactedOnlyBySaving) {
  // serializeFile writes what the store holds; saveAllFiles compacts first.
  auto plan = MealPlan::create();
  // The empty slot is written with its key and shows as two separators in a row. The full save in
  // the pipeline tests turns the same two slots into 1.0.0;Apple.
  plan->snackPlan = {{7, {{"1.0.0", ""}, {"1.0.1", "Apple"}}}};
  EXPECT_EQ(serializeFile(*plan, kSnacksFile), std::optional<std::string>("\n7;1.0.0;;1.0.1;Apple"));
}

// Exclude-imported compared a lower-cased suggestion with the imported names as
// stored, so an imported "Pie" never excluded the suggestion "Pie".
TEST(SerializersTest, ExcludeImportedComparesSuggestionsLowerCasedOnBothSides) {
  auto plan = MealPlan::create();
  // The second name is all capitals with an umlaut, so the match with "Äpfel" needs lower-casing
  // that goes beyond ASCII.
  plan->importedRecipes = {"Pie", "ÄPFEL"};
  plan->suggestions = {"Pie", "pie", "Äpfel", "Soup"};
  // The key "pie" differs from the imported "Pie" in case alone. It stays in the mapping file,
  // although the suggestion "pie" is excluded.
  plan->categoriesMapping = {{"Pie", "Baking"}, {"pie", "kept"}, {"Soup", "Warm"}};
  plan->recipeMapping = {{"Pie", {"crust"}}, {"Soup", {"water"}}};
  plan->recipeInstructions = {{"Pie", "bake"}, {"Soup", "boil"}};
  plan->recipeRatings = {{"Pie", 5}, {"Soup", 4}};

  EXPECT_EQ(*serializeFile(*plan, kSuggestionsFile, true), "\nSoup");
  EXPECT_EQ(*serializeFile(*plan, kSuggestionsFile, false), "\nPie\npie\nÄpfel\nSoup");
  // Keys of the recipe maps are compared as stored.
  EXPECT_EQ(*serializeFile(*plan, kCatMappingFile, true), "\nSoup;Warm\npie;kept");
  EXPECT_EQ(*serializeFile(*plan, kRecipesFile, true), "\nSoup;water");
  EXPECT_EQ(*serializeFile(*plan, kRecipeInstructionsFile, true), "\nSoup;boil");
  EXPECT_EQ(*serializeFile(*plan, kRecipeRatingsFile, true), "\nSoup;4");
  // Files without the option are unaffected by it.
  EXPECT_EQ(*serializeFile(*plan, kImportedRecipesFile, true), "\nPie\nÄPFEL");
}

}  // namespace
}  // namespace mensaro::store
