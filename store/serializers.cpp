/*
 * Turns the collections of a plan into the texts of its saved files, with serializeFile picking
 * the layout by file name. A record starts with a line feed instead of ending with one, so an
 * empty collection gives an empty text. Fields are joined by ";" and mostly pass through
 * appendEncoded; the plain lists and the price table are written raw. An optional ImportedRecipes
 * filter leaves imported recipes out of some files. The functions only read their arguments and
 * share no changing state, so saveAllFiles can run several at once on one plan, provided that
 * nobody modifies it meanwhile.
 */
#include "store/serializers.h"

#include "platform/foundation/text.h"
#include "store/field_codec.h"
#include "store/meal_plan.h"
#include "store/pricing.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace mensaro::store {
namespace {

constexpr char kSeparator = '\n';  // MealPlan::lineSeparator
// Must match kMealsPerWeek in the week reader, which takes the details from field 22 on.
constexpr size_t kWeekSlots = 21;
// An upper limit only: shorter shopping rows are not padded.
constexpr size_t kShoppingFields = 7;
// An exact count: fridge rows are both padded and cut to it.
constexpr size_t kFridgeFields = 4;

// Appends one field through the field codec; most fields need no escaping and
// are copied as they are.
void appendEncoded(std::string& out, std::string_view text) {
  // These characters would split a field or a record. Texts without them bypass encodeField, so
  // this set has to cover whatever the codec changes.
  if (text.find_first_of(";\n\r") == std::string_view::npos) {
    out.append(text);
  } else {
    out.append(encodeField(text));
  }
}

void appendKey(std::string& out, long long key) {
  out.push_back(kSeparator);
  out.append(std::to_string(key));
}

bool isBlank(std::string_view text) { return trimEdges(text).empty(); }

}  // namespace

// Two sets, because suggestions are compared without regard to case while map keys must match
// exactly.
ImportedRecipes::ImportedRecipes(const TextList& importedRecipes) {
  for (const auto& name : importedRecipes) {
    exact_.insert(name);
    lowered_.insert(foundation::lowercased(name));
  }
}

bool ImportedRecipes::containsSuggestion(std::string_view suggestion) const {
  // The empty check spares lowercasing each suggestion when nothing was imported.
  return !lowered_.empty() && lowered_.count(foundation::lowercased(suggestion)) > 0;
}

bool ImportedRecipes::containsKey(const std::string& key) const { return exact_.count(key) > 0; }

// A week is its key, the meals, then the details. The reader finds details by position, so a week
// has to hold all 21 meals; a shorter list would shift its details into meal slots.
std::string serializeWeekPlan(const WeekTexts& mealPlan, const WeekTexts& detailPlan) {
  std::string out;
  for (const auto& [key, meals] : mealPlan) {
    appendKey(out, key);
    for (const auto& meal : meals) {
      out.push_back(';');
      appendEncoded(out, meal);
    }
    if (auto details = detailPlan.find(key); details != detailPlan.end()) {
      for (const auto& detail : details->second) {
        out.push_back(';');
        appendEncoded(out, detail);
      }
    } else {
      // Stands for 21 empty details: key, 21 meals and these make 43 fields, the number
      // storeWeekPlannerRecord splits into.
      out.append(kWeekSlots, ';');
    }
  }
  return out;
}

// A week with no notes becomes a bare key without ";", a line that readWeekKeyed skips, so it is
// gone after loading.
std::string serializeDailyNotes(const WeekTexts& dailyNotes) {
  std::string out;
  for (const auto& [key, notes] : dailyNotes) {
    appendKey(out, key);
    for (const auto& note : notes) {
      out.push_back(';');
      appendEncoded(out, note);
    }
  }
  return out;
}

// Key and text alternate, as storeSnackRecord reads them: week 10 with snack "1" and text "nut"
// gives "10;1;nut". A week without snacks is a bare key and is not loaded again.
std::string serializeSnackPlan(const SnackPlan& snacks) {
  std::string out;
  for (const auto& [key, week] : snacks) {
    appendKey(out, key);
    for (const auto& [snackKey, text] : week) {
      out.push_back(';');
      appendEncoded(out, snackKey);
      out.push_back(';');
      appendEncoded(out, text);
    }
  }
  return out;
}

std::string serializeReserve(const TextList& extras, const TextList& extraDetails) {
  std::string out;
  for (size_t i = 0; i < extras.size(); ++i) {
    // Skipping an empty extra drops its detail as well; the index still runs over the original
    // positions, so the remaining pairs stay matched.
    if (extras[i].empty()) continue;
    out.push_back(kSeparator);
    appendEncoded(out, extras[i]);
    out.push_back(';');
    // The lists are kept parallel; a missing detail is written empty.
    if (i < extraDetails.size()) appendEncoded(out, extraDetails[i]);
  }
  return out;
}

// A null filter keeps all non-empty texts, which is how serializeNonEmptyTexts uses it.
std::string serializeSuggestions(const TextList& suggestions, const ImportedRecipes* exclude) {
  std::string out;
  for (const auto& suggestion : suggestions) {
    if (suggestion.empty()) continue;
    if (exclude && exclude->containsSuggestion(suggestion)) continue;
    out.push_back(kSeparator);
    appendEncoded(out, suggestion);
  }
  return out;
}

std::string serializeNonEmptyTexts(const TextList& texts) {
  return serializeSuggestions(texts, nullptr);
}

std::string serializeTextMap(const TextMap& map, const ImportedRecipes* exclude) {
  std::string out;
  for (const auto& [key, value] : map) {
    // The filter sees the key as held in memory, before encoding.
    if (exclude && exclude->containsKey(key)) continue;
    out.push_back(kSeparator);
    appendEncoded(out, key);
    out.push_back(';');
    appendEncoded(out, value);
  }
  return out;
}

std::string serializeRecipes(const std::map<std::string, TextList>& recipeMapping,
                             const ImportedRecipes* exclude) {
  std::string out;
  for (const auto& [name, entries] : recipeMapping) {
    // A name of nothing but trimmable characters is skipped too, not just an empty one.
    if (isBlank(name)) continue;
    if (exclude && exclude->containsKey(name)) continue;
    out.push_back(kSeparator);
    appendEncoded(out, name);
    out.push_back(';');
    for (size_t i = 0; i < entries.size(); ++i) {
      // Entries share one field: "Soup" with "a" and "b" gives "Soup;a:::b", and without entries
      // "Soup;".
      if (i > 0) out.append(":::");
      appendEncoded(out, entries[i]);
    }
  }
  return out;
}

std::string serializeRatings(const std::map<std::string, long long>& recipeRatings,
                             const ImportedRecipes* exclude) {
  std::string out;
  for (const auto& [name, rating] : recipeRatings) {
    // Ratings of zero or below are not written, so such a recipe has no entry after loading.
    if (rating < 1) continue;
    if (exclude && exclude->containsKey(name)) continue;
    out.push_back(kSeparator);
    appendEncoded(out, name);
    out.push_back(';');
    out.append(std::to_string(rating));
  }
  return out;
}

// The separator follows each ingredient, so a record ends with one: "Soup;salt;leek;". There is no
// filter parameter, hence imported recipes keep their ingredients here even when excludeImported
// is set.
std::string serializeIngredients(const std::map<std::string, TextList>& ingredientsList) {
  std::string out;
  for (const auto& [name, ingredients] : ingredientsList) {
    out.push_back(kSeparator);
    appendEncoded(out, name);
    out.push_back(';');
    for (const auto& ingredient : ingredients) {
      appendEncoded(out, ingredient);
      out.push_back(';');
    }
  }
  return out;
}

std::string serializeMealRules(const Rows& mealRules) {
  std::string out;
  for (const auto& rule : mealRules) {
    out.push_back(kSeparator);
    // A rule without fields still leaves its line feed, that is, an empty line.
    for (size_t i = 0; i < rule.size(); ++i) {
      if (i > 0) out.push_back(';');
      appendEncoded(out, rule[i]);
    }
  }
  return out;
}

std::string serializeShoppingRows(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    if (row.empty()) continue;
    out.push_back(kSeparator);
    // Nine fields are cut to the first seven; two stay two.
    const size_t count = std::min(row.size(), kShoppingFields);
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) out.push_back(';');
      appendEncoded(out, row[i]);
    }
  }
  return out;
}

std::string serializeFridgeRows(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    out.push_back(kSeparator);
    // Always three separators: a row holding only "milk" becomes "milk;;;".
    for (size_t i = 0; i < kFridgeFields; ++i) {
      if (i > 0) out.push_back(';');
      if (i < row.size()) appendEncoded(out, row[i]);
    }
  }
  return out;
}

// Used for the stores and both section lists; an empty text still takes up a line.
std::string serializePlainTexts(const TextList& texts) {
  std::string out;
  for (const auto& text : texts) {
    out.push_back(kSeparator);
    out.append(text);
  }
  return out;
}

// Unlike serializeNonEmptyTexts, this keeps empty texts as empty lines.
std::string serializeShoppingSuggestions(const TextList& texts) {
  std::string out;
  for (const auto& text : texts) {
    out.push_back(kSeparator);
    appendEncoded(out, text);
  }
  return out;
}

std::string serializeMapping(const TextMap& map) { return serializeTextMap(map, nullptr); }

// Product and unit go out as they are because readShoppingPricing does not decode them; encoding
// on this side alone would alter a text with special characters on each save and load.
std::string serializePricing(const std::vector<ShoppingPricing>& pricing) {
  std::string out;
  for (const auto& record : pricing) {
    out.push_back(kSeparator);
    out.append(record.product);
    out.push_back(';');
    out.append(record.unit);
    out.push_back(';');
    out.append(formatPrice(record.price));
  }
  return out;
}

std::optional<std::string> serializeFile(const MealPlan& plan, std::string_view fileName,
                                         bool excludeImported) {
  // Holds the filter for the whole call, since the lambdas below use it through a pointer. It
  // affects suggestions, category mapping, recipes, instructions and ratings; the other files
  // ignore it.
  std::optional<ImportedRecipes> imported;
  if (excludeImported) imported.emplace(plan.importedRecipes);
  const ImportedRecipes* exclude = imported ? &*imported : nullptr;

  using Serializer = std::function<std::string()>;
  // Building the table serializes nothing; only the matching entry runs. The lambdas refer to
  // locals of this call and must not outlive it.
  const std::pair<std::string_view, Serializer> table[] = {
      {kWeekPlannerFile, [&] { return serializeWeekPlan(plan.mealPlan, plan.detailPlan); }},
      {kSnacksFile, [&] { return serializeSnackPlan(plan.snackPlan); }},
      {kSnackDetailsFile, [&] { return serializeSnackPlan(plan.snackPlanDetail); }},
      {kReserveFile, [&] { return serializeReserve(plan.extras, plan.extraDetails); }},
      {kSuggestionsFile, [&] { return serializeSuggestions(plan.suggestions, exclude); }},
      {kImportedRecipesFile, [&] { return serializeNonEmptyTexts(plan.importedRecipes); }},
      {kCategoriesFile, [&] { return serializeNonEmptyTexts(plan.categories); }},
      {kCatMappingFile, [&] { return serializeTextMap(plan.categoriesMapping, exclude); }},
      {kRecipesFile, [&] { return serializeRecipes(plan.recipeMapping, exclude); }},
      {kRecipeInstructionsFile, [&] { return serializeTextMap(plan.recipeInstructions, exclude); }},
      {kRecipeRatingsFile, [&] { return serializeRatings(plan.recipeRatings, exclude); }},
      {kIngredientsFile, [&] { return serializeIngredients(plan.ingredientsList); }},
      {kMealRulesFile, [&] { return serializeMealRules(plan.mealRules); }},
      {kOldShoppingListFile, [&] { return serializeShoppingRows(plan.oldShoppingList); }},
      {kShoppingListFile, [&] { return serializeShoppingRows(plan.shoppingList); }},
      {kFridgeItemsFile, [&] { return serializeFridgeRows(plan.fridgeList); }},
      {kShoppingSuggestionsFile, [&] { return serializeShoppingSuggestions(plan.shoppingSuggestions); }},
      {kStoresFile, [&] { return serializePlainTexts(plan.stores); }},
      {kShoppingSectionsFile, [&] { return serializePlainTexts(plan.shoppingSections); }},
      {kFridgeSectionsFile, [&] { return serializePlainTexts(plan.fridgeSections); }},
      {kShoppingSectionMappingFile, [&] { return serializeMapping(plan.sectionMapping); }},
      {kFridgeSectionMappingFile, [&] { return serializeMapping(plan.fridgeSectionMapping); }},
      {kShoppingImageMappingFile, [&] { return serializeMapping(plan.imageMapping); }},
      {kShoppingImageSyncMappingFile, [&] { return serializeMapping(plan.imageSyncMapping); }},
      {kShoppingPricingFile, [&] { return serializePricing(plan.shoppingPricing); }},
      {kDailyNotesFile, [&] { return serializeDailyNotes(plan.dailyNotes); }},
  };
  for (const auto& [name, serialize] : table) {
    if (name == fileName) return serialize();
  }
  // An unknown name differs from an empty collection, which gives an empty string. saveAllFiles
  // writes both as empty text, so a file added to its groups needs an entry in the table.
  return std::nullopt;
}

}  // namespace mensaro::store
