// Readers of the recipe files and the meal rules: "catMapping.csv",
// "recipes.csv", "recipe_instructions.csv", "recipe_ratings.csv",
// "ingredients.csv" and "mealRules.csv".

#include "store/field_codec.h"
#include "store/meal_plan.h"
#include "store/readers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mensaro::store {
namespace {

// Key-value files whose values may run over continuation lines: a line of
// two or more fields starts an entry (key f0, value f1), a line of one field
// adds a line feed and itself to the value of the entry before. An entry is
// stored once it is complete, which ends in the same map as storing it after
// every line, without copying a long value once per continuation line.
// Saved files list their keys in ascending order, so every store below gives
// the map's end as the hint: one comparison per entry instead of a search
// (any other order still ends in the same map).
template <typename StoreEntry>
Status readKeyValueWithContinuations(LineSource& lines, StoreEntry&& storeEntry) {
  std::string key;
  std::string value;
  bool pending = false;
  std::string_view line;
  while (lines.next(line)) {
    std::size_t sep = line.find(kFieldSeparator);
    if (sep == std::string_view::npos) {
      value.push_back('\n');
      value.append(decodeField(line));
      pending = true;
      continue;
    }
    if (pending) storeEntry(std::move(key), std::move(value));
    key = decodeField(line.substr(0, sep));
    std::string_view rest = line.substr(sep + 1);
    value = decodeField(rest.substr(0, rest.find(kFieldSeparator)));
    pending = true;
  }
  if (pending) storeEntry(std::move(key), std::move(value));
  return lines.status();
}

// Where the next ":::" of `value` starts, or npos.
std::size_t findEntryJoin(std::string_view value, std::size_t from) {
  const char* base = value.data();
  const char* end = base + value.size();
  for (const char* p = base + from; p < end;) {
    const char* colon = static_cast<const char*>(std::memchr(p, ':', end - p));
    if (colon == nullptr) break;
    if (end - colon >= 3 && colon[1] == ':' && colon[2] == ':') return colon - base;
    p = colon + 1;
  }
  return std::string_view::npos;
}

// "a:::b" -> {"a", "b"}; empty pieces are kept, so "" -> {""}. The pieces
// are counted first, so the list is allocated once.
TextList splitRecipeEntries(std::string_view value) {
  constexpr std::size_t kJoinSize = 3;
  std::size_t count = 1;
  for (std::size_t at = findEntryJoin(value, 0); at != std::string_view::npos;
       at = findEntryJoin(value, at + kJoinSize)) {
    ++count;
  }
  TextList entries;
  entries.reserve(count);
  std::size_t piece = 0;
  for (std::size_t at = findEntryJoin(value, 0); at != std::string_view::npos;
       at = findEntryJoin(value, piece)) {
    entries.emplace_back(value.substr(piece, at - piece));
    piece = at + kJoinSize;
  }
  entries.emplace_back(value.substr(piece));
  return entries;
}

}  // namespace

Status readCatMapping(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.categoriesMapping.clear();
  return readKeyValueWithContinuations(lines, [&](std::string key, std::string value) {
    plan.categoriesMapping.insert_or_assign(plan.categoriesMapping.end(), std::move(key), std::move(value));
  });
}

Status readRecipes(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.recipeMapping.clear();
  return readKeyValueWithContinuations(lines, [&](std::string key, std::string value) {
    if (trimEdges(std::string_view(key)).empty()) return;
    plan.recipeMapping.insert_or_assign(plan.recipeMapping.end(), std::move(key), splitRecipeEntries(value));
  });
}

Status readRecipeInstructions(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.recipeInstructions.clear();
  return readKeyValueWithContinuations(lines, [&](std::string key, std::string value) {
    plan.recipeInstructions.insert_or_assign(plan.recipeInstructions.end(), std::move(key), std::move(value));
  });
}

Status readRecipeRatings(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.recipeRatings.clear();
  std::array<std::string_view, 2> fields;
  std::string_view line;
  while (lines.next(line)) {
    if (splitFirstFields(line, fields.data(), fields.size()) < 2) continue;
    std::string name = decodeField(fields[0]);
    long long rating = parseStrictInteger(fields[1]).value_or(0);  // not decoded, not trimmed
    if (trimEdges(std::string_view(name)).empty() || rating < 1) continue;
    plan.recipeRatings.insert_or_assign(plan.recipeRatings.end(), std::move(name), std::min(rating, 5LL));
  }
  return lines.status();
}

Status readIngredients(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.ingredientsList.clear();
  std::string_view line;
  while (lines.next(line)) {
    std::size_t sep = line.find(kFieldSeparator);
    std::string name = decodeField(line.substr(0, sep));
    TextList ingredients;
    if (sep != std::string_view::npos) {
      // The text after a record's final ";" is no ingredient: "name;" holds
      // none, "name;a;" holds a, "name;;" one empty ingredient.
      std::string_view body = line.substr(sep + 1);
      if (!body.empty()) {
        if (body.back() == kFieldSeparator) body.remove_suffix(1);
        ingredients.reserve(fieldCount(body));
        forEachField(body, [&](std::string_view f) { ingredients.push_back(decodeField(f)); });
      }
    }
    plan.ingredientsList.insert_or_assign(plan.ingredientsList.end(), std::move(name), std::move(ingredients));
  }
  return lines.status();
}

Status readMealRules(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.mealRules.clear();
  constexpr std::size_t kRuleFields = 8;
  std::string_view line;
  while (lines.next(line)) {
    if (line == "null" || fieldCount(line) != kRuleFields) continue;
    plan.mealRules.push_back(decodeFields(line));
  }
  return lines.status();
}

}  // namespace mensaro::store
