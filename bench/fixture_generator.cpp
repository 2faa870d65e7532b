/*
 * Writes a made-up household's plan files into a folder, with record counts from one of two scales
 * and contents drawn from fixed word lists. writeHousehold builds each file's text in a Body,
 * takes its random choices from a single seeded Writer, and saves the bodies group by group while
 * adding up their bytes. Since the draws share one sequence, adding, removing or moving one
 * changes what is generated after it. Files agree on recipes because a recipe's name depends on
 * its index alone.
 */
#include "bench/fixture_generator.h"

#include "store/field_codec.h"
#include "store/pricing.h"
#include "store/store_types.h"

#include <array>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace mensaro::bench {
namespace {

using store::encodeField;

// The two scales below are filled by position, so a new or moved member needs the same change in
// both lists.
struct Scale {
  int weeks, recipes, shoppingRows, reserve, rules, fridgeRows, shoppingSuggestions, stores,
      sectionMappings, imageMappings, prices;
};

constexpr Scale kTypical{52, 200, 60, 20, 5, 20, 100, 3, 100, 50, 30};
constexpr Scale kLarge{520, 3000, 300, 200, 50, 150, 1000, 10, 1000, 800, 500};

// "Crème" and "Äpfel" bring in characters of more than one byte, so byte counts and character
// counts differ.
constexpr std::array<const char*, 16> kAdjectives = {
    "Spicy", "Creamy", "Roasted", "Grilled", "Quick", "Slow-cooked", "Crème", "Äpfel",
    "Golden", "Smoky", "Herbed", "Garlic", "Lemon", "Sweet", "Rustic", "Summer"};
constexpr std::array<const char*, 16> kDishes = {
    "curry", "soup", "pasta", "salad", "stew", "risotto", "tart", "pie",
    "noodles", "tacos", "casserole", "bowl", "lasagne", "omelette", "chili", "pancakes"};
constexpr std::array<const char*, 20> kIngredients = {
    "onion", "garlic", "carrot", "potato", "tomato", "rice", "pasta", "chicken breast",
    "beef mince", "lentils", "coconut milk", "spinach", "feta", "olive oil", "butter",
    "flour", "eggs", "milk", "paprika", "cumin"};
// The empty unit is deliberate data: it yields quantities and prices without a unit.
constexpr std::array<const char*, 10> kUnits = {"g", "kg", "ml", "l", "tbsp", "tsp", "pcs", "cup", "", "pack"};
constexpr std::array<const char*, 12> kSections = {
    "Dairy", "Bakery", "Meat", "Fish", "Vegetables", "Fruits", "Frozen", "Drinks",
    "Condiments", "Sweets", "Pets", "Other"};
// One step contains a ';', the separator Body puts between fields, so instructions have to be
// encoded before they are recorded.
constexpr std::array<const char*, 12> kSteps = {
    "Chop the onion and the garlic finely.",
    "Heat the oil in a large pan over a medium heat.",
    "Add the vegetables; stir for five minutes until soft.",
    "Season with salt, pepper and a pinch of paprika.",
    "Pour in the stock and bring to the boil.",
    "Lower the heat and let it simmer for twenty minutes, stirring now and then.",
    "Meanwhile cook the rice according to the packet.",
    "Taste, and adjust the seasoning.",
    "Serve hot with fresh herbs on top.",
    "Leftovers keep in the fridge for three days.",
    "Preheat the oven to 200 degrees.",
    "Bake for 25 to 30 minutes until golden."};

// Source of the random choices. For a given build, the same seed and the same order of calls give
// the same household.
class Writer {
 public:
  explicit Writer(std::uint32_t seed) : random_(seed) {}
  // Gives 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  // pick(100) gives 0 to 99, so chance(30) holds for 0 to 29, that is 30 in 100.
  bool chance(int percent) { return pick(100) < percent; }
  template <typename A>
  const char* any(const A& a) { return a[pick(static_cast<int>(a.size()))]; }

  // Uses no random draw, so plans, details and the recipe files can name the same recipe by index.
  // Index 37 gives adjective 37 % 16 = 5 and dish 37 / 16 = 2: "Slow-cooked pasta 37". The word
  // pairs repeat after 256 recipes; the number at the end keeps the names distinct.
  std::string recipeName(int i) {
    return std::string(kAdjectives[i % kAdjectives.size()]) + " " +
           kDishes[(i / kAdjectives.size()) % kDishes.size()] + " " + std::to_string(i);
  }
  // Yields forms such as "250 g" and "250g"; with the empty unit, "250" or "250 ".
  std::string quantity() {
    return std::to_string(1 + pick(500)) + (chance(50) ? " " : "") + any(kUnits);
  }
  std::string ingredient() { return quantity() + " " + any(kIngredients); }
  // Four to twelve numbered steps on lines of their own. The line feeds between them are a second
  // reason to encode the result.
  std::string instructions() {
    std::string text;
    int steps = 4 + pick(9);
    for (int s = 0; s < steps; ++s) {
      if (s) text += "\n";
      text += std::to_string(s + 1) + ". " + any(kSteps);
    }
    return text;
  }
  // About 60% of details carry tags, 12% (30% of the other 40%) are a plain note and 28% are
  // empty. Preparation runs from 5 to 44, cooking from 10 to 99, calories from 200 to 799 and
  // portions from 1 to 6.
  std::string detail(int recipes) {
    if (!chance(60)) return chance(30) ? "Notes for the cook" : "";
    std::string text = "#PREPTIME{" + std::to_string(5 + pick(40)) + "}#COOKTIME{" +
                       std::to_string(10 + pick(90)) + "}#CALORIES{" + std::to_string(200 + pick(600)) +
                       "}#PORTIONS{" + std::to_string(1 + pick(6)) + "}";
    // Two recipe names share this tag, separated by '#'. They are drawn from the household's own
    // recipes, so `recipes` must be at least 1.
    if (chance(40)) text += "#MAIN{" + recipeName(pick(recipes)) + "#" + recipeName(pick(recipes)) + "}";
    if (chance(20)) text += "#DESSERT{" + recipeName(pick(recipes)) + "}";
    if (chance(50)) text += "Serve with bread";
    return text;
  }

 private:
  std::mt19937 random_;
};

// A file body: every record preceded by a line feed.
class Body {
 public:
  // The fields must already be encoded, as they are joined with ';' unchanged. Empty fields keep
  // their separator, so later fields keep their position.
  void record(const std::vector<std::string>& encodedFields) {
    text_ += '\n';
    for (std::size_t i = 0; i < encodedFields.size(); ++i) {
      if (i) text_ += ';';
      text_ += encodedFields[i];
    }
  }
  // For text that already has its separators, or needs none.
  void line(const std::string& text) {
    text_ += '\n';
    text_ += text;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::uintmax_t writeHousehold(const std::filesystem::path& folder, Household kind,
                              std::uint32_t seed) {
  const Scale& scale = kind == Household::large ? kLarge : kTypical;
  Writer w(seed);
  std::filesystem::create_directories(folder);
  std::uintmax_t total = 0;
  // Replaces an existing file of that name. Binary mode keeps line feeds as single bytes, matching
  // the size added to `total`.
  auto save = [&](const char* name, const Body& body) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << body.text();
    total += body.text().size();
  };

  // Week keys lie 7 apart and end at 19723 for either scale. With 52 weeks the first is 19723 - 7
  // * 51 = 19366; with 520 it is 16090.
  const long long firstWeek = 19723 - 7LL * (scale.weeks - 1);
  Body week, snacks, snackDetails, notes;
  for (int i = 0; i < scale.weeks; ++i) {
    const long long key = firstWeek + 7LL * i;
    std::vector<std::string> record{std::to_string(key)};
    // A week has 43 fields: the key, 21 meal names, then 21 details, so the name in field 1 + m
    // belongs to the detail in field 22 + m. About 15% of the names are left empty to vary the
    // plan, without shifting the rest.
    for (int m = 0; m < 21; ++m) record.push_back(w.chance(85) ? encodeField(w.recipeName(w.pick(scale.recipes))) : "");
    for (int m = 0; m < 21; ++m) record.push_back(encodeField(w.detail(scale.recipes)));
    week.record(record);

    std::vector<std::string> snack{std::to_string(key)};
    std::vector<std::string> snackDetail{std::to_string(key)};
    int count = 4 + w.pick(10);
    for (int s = 0; s < count; ++s) {
      // A key such as "3.-1.0": 1 to 7, then -1 to 2, then the running number, which keeps the
      // keys of one week distinct even when the first two parts repeat.
      std::string snackKey = std::to_string(1 + w.pick(7)) + "." + std::to_string(w.pick(4) - 1) + "." + std::to_string(s);
      snack.push_back(snackKey);
      snack.push_back(encodeField(w.chance(50) ? "Apple" : w.recipeName(w.pick(scale.recipes))));
      if (w.chance(50)) {
        // The detail repeats the snack's key, which is what links the two files; about half the
        // snacks have none.
        snackDetail.push_back(snackKey);
        snackDetail.push_back(encodeField(w.detail(scale.recipes)));
      }
    }
    snacks.record(snack);
    // A size of 1 means just the week key, so a week without snack details gets no record.
    if (snackDetail.size() > 1) snackDetails.record(snackDetail);

    std::vector<std::string> note{std::to_string(key)};
    // The note holds both a ';' and a line feed, which would break the record apart if it were not
    // encoded.
    for (int d = 0; d < 7; ++d) note.push_back(w.chance(30) ? encodeField("Shopping at 5; call mum\nthen gym") : "");
    notes.record(note);
  }
  save(store::kWeekPlannerFile, week);
  save(store::kSnacksFile, snacks);
  save(store::kSnackDetailsFile, snackDetails);
  save(store::kDailyNotesFile, notes);

  Body recipes, ingredients, instructions, ratings, catMapping, suggestions, imported;
  for (int r = 0; r < scale.recipes; ++r) {
    const std::string name = encodeField(w.recipeName(r));
    int parts = 5 + w.pick(8);
    std::string entries;
    std::vector<std::string> ingredientRecord{name};
    for (int p = 0; p < parts; ++p) {
      // Encoded once and used twice, so the recipe's entry list and its ingredients line hold the
      // same items in the same order.
      std::string item = encodeField(w.ingredient());
      // The 5 to 12 items form a single field, as in "a:::b:::c"; the ';' stays reserved for
      // separating fields.
      if (p) entries += ":::";
      entries += item;
      ingredientRecord.push_back(item);
    }
    recipes.record({name, entries});
    // Built by hand because an ingredients line ends with a ';' after its last item, "name;a;b;",
    // which record() would not write. The loop starts at 1 to skip the name.
    ingredients.line(name + ";" + [&] {
      std::string rest;
      for (std::size_t i = 1; i < ingredientRecord.size(); ++i) rest += ingredientRecord[i] + ";";
      return rest;
    }());
    instructions.record({name, encodeField(w.instructions())});
    if (w.chance(60)) ratings.record({name, std::to_string(1 + w.pick(5))});
    catMapping.record({name, kSections[w.pick(4)]});
    suggestions.record({name});
    if (w.chance(10)) imported.record({name});
  }
  save(store::kRecipesFile, recipes);
  save(store::kIngredientsFile, ingredients);
  save(store::kRecipeInstructionsFile, instructions);
  save(store::kRecipeRatingsFile, ratings);
  save(store::kCatMappingFile, catMapping);
  save(store::kSuggestionsFile, suggestions);
  save(store::kImportedRecipesFile, imported);

  Body categories;
  for (const char* c : {"Breakfast", "Lunch", "Dinner", "Dessert", "Vegetarian", "Quick"}) categories.record({c});
  save(store::kCategoriesFile, categories);

  Body reserve;
  for (int i = 0; i < scale.reserve; ++i) {
    // Indices start after the last recipe, 200 to 219 in the typical household, so reserve meals
    // have names that the recipes file lacks.
    reserve.record({encodeField(w.recipeName(scale.recipes + i)), encodeField(w.detail(scale.recipes))});
  }
  save(store::kReserveFile, reserve);

  Body rules;
  for (int i = 0; i < scale.rules; ++i) {
    rules.record({std::to_string(i % 7), "Dinner", kSections[w.pick(4)], "1", "0", "", "", "note"});
  }
  save(store::kMealRulesFile, rules);

  auto shoppingRow = [&](int i) {
    // The index at the end keeps the names within a list distinct although the ingredients repeat.
    std::vector<std::string> row{encodeField(std::string(w.any(kIngredients)) + " " + std::to_string(i)),
                                 w.any(kSections), encodeField(w.quantity()), w.chance(50) ? "Market" : "",
                                 w.chance(20) ? encodeField("ripe ones; not green") : ""};
    // About 30% of rows get a price as sixth field, from 0.01 to 20.00; the others end after five.
    if (w.chance(30)) row.push_back(store::formatPrice((1 + w.pick(2000)) / 100.0));
    return row;
  };
  Body shopping, oldShopping, fridge;
  for (int i = 0; i < scale.shoppingRows; ++i) shopping.record(shoppingRow(i));
  // The old list has 100 rows at either scale.
  for (int i = 0; i < 100; ++i) oldShopping.record(shoppingRow(i));
  for (int i = 0; i < scale.fridgeRows; ++i) {
    // Days run from 10 to 29, so they need no leading zero and exist in January.
    fridge.record({encodeField(std::string(w.any(kIngredients)) + " " + std::to_string(i)), "[none]",
                   encodeField(w.quantity()), "2024-01-" + std::to_string(10 + w.pick(20))});
  }
  save(store::kShoppingListFile, shopping);
  save(store::kOldShoppingListFile, oldShopping);
  save(store::kFridgeItemsFile, fridge);

  Body shoppingSuggestions, stores, shoppingSections, fridgeSections;
  for (int i = 0; i < scale.shoppingSuggestions; ++i) {
    // The ingredient words contain neither ';' nor a line feed, so these names are written without
    // encoding.
    shoppingSuggestions.line(std::string(w.any(kIngredients)) + " " + std::to_string(i));
  }
  for (int i = 0; i < scale.stores; ++i) stores.line("Store " + std::to_string(i));
  shoppingSections.line("[none]");
  for (const char* s : kSections) shoppingSections.line(s);
  for (const char* s : {"[none]", "Top shelf", "Door", "Freezer"}) fridgeSections.line(s);
  save(store::kShoppingSuggestionsFile, shoppingSuggestions);
  save(store::kStoresFile, stores);
  save(store::kShoppingSectionsFile, shoppingSections);
  save(store::kFridgeSectionsFile, fridgeSections);

  Body sectionMapping, fridgeMapping, imageMapping, imageSyncMapping, pricing;
  for (int i = 0; i < scale.sectionMappings; ++i) {
    std::string item = std::string(w.any(kIngredients)) + " " + std::to_string(i);
    sectionMapping.line(item + ";" + w.any(kSections));
    // Every third item also gets a fridge section: indices 0, 3, up to 99 make 34 of the typical
    // 100.
    if (i % 3 == 0) fridgeMapping.line(item + ";Top shelf");
  }
  for (int i = 0; i < scale.imageMappings; ++i) {
    // Drawn once per round, so both image files map the same item.
    std::string item = std::string(w.any(kIngredients)) + " " + std::to_string(i);
    imageMapping.line(item + ";image_" + std::to_string(i));
    imageSyncMapping.line(item + ";sync_" + std::to_string(i));
  }
  for (int i = 0; i < scale.prices; ++i) {
    // Lines read "item;unit;price", with prices from 0.001 to 5; the empty unit leaves an empty
    // middle field.
    pricing.line(std::string(w.any(kIngredients)) + " " + std::to_string(i) + ";" + w.any(kUnits) + ";" +
                 store::formatPrice((1 + w.pick(5000)) / 1000.0));
  }
  save(store::kShoppingSectionMappingFile, sectionMapping);
  save(store::kFridgeSectionMappingFile, fridgeMapping);
  save(store::kShoppingImageMappingFile, imageMapping);
  save(store::kShoppingImageSyncMappingFile, imageSyncMapping);
  save(store::kShoppingPricingFile, pricing);
  return total;
}

}  // namespace mensaro::bench
