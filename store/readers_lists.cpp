// Readers of the single-text lists: reserve dishes, suggestions, imported
// recipes, categories, stores, the two section lists and the shopping
// suggestions. Duplicate checks go through hash sets, so a reader stays
// linear in its file.

#include "store/field_codec.h"
#include "store/lowercase_key.h"
#include "store/meal_plan.h"
#include "store/readers.h"

#include <array>
#include <unordered_set>

namespace mensaro::store {
namespace {

// Fills the plan's plain text lists from line sources. A reader whose source has already failed
// returns that status with its list untouched; otherwise it clears the list, adds the accepted
// lines in file order and returns the source's final status. The readers differ in trimming,
// decoding, skipped lines and duplicates, so a rule of one can't be assumed for another. The two
// section readers share readSections().
constexpr std::string_view kNullLine = "null";

// Lines are stored as read, neither trimmed nor decoded, so "Dairy" and "dairy" are two sections.
// An empty line counts as a section, once.
Status readSections(TextList& sections, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  sections.clear();
  // Duplicates are dropped as they come, which keeps the first occurrence of
  // each text in place exactly as removing them after the file would.
  std::unordered_set<std::string> seen;
  std::string_view line;
  while (lines.next(line)) {
    if (line == kNullLine) continue;
    std::string section(line);
    if (!seen.insert(section).second) continue;
    sections.push_back(std::move(section));
  }
  return lines.status();
}

}  // namespace

// Index i of extraDetails belongs to index i of extras, so both lists must grow together. From
// "Soup;hot" and then "Soup;cold" only "Soup" with "hot" is kept.
Status readReserve(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.extras.clear();
  plan.extraDetails.clear();
  std::unordered_set<std::string> dishes;
  std::array<std::string_view, 2> fields;
  std::string_view line;
  while (lines.next(line)) {
    if (line == kNullLine) continue;
    std::size_t n = splitFirstFields(line, fields.data(), fields.size());
    std::string dish = decodeField(fields[0]);
    if (!dishes.insert(dish).second) continue;
    plan.extras.push_back(std::move(dish));
    // A line with the dish alone still adds an empty detail, which keeps the lists aligned.
    plan.extraDetails.push_back(n > 1 ? decodeField(fields[1]) : std::string());
  }
  return lines.status();
}

Status readSuggestions(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.suggestions.clear();
  std::unordered_set<std::string> keys;  // trimmed, lower-cased suggestions
  std::string key;
  std::string_view line;
  while (lines.next(line)) {
    std::string_view trimmed = trimEdges(line);
    lowercasedKeyInto(trimmed, key);
    // Checked before decoding, so a repeat costs no decode: after "Pasta", the line "PASTA" gives
    // the key "pasta" again and is dropped, and the first spelling stays.
    if (keys.count(key) != 0) continue;
    std::string suggestion = decodeField(trimmed);
    // Without markers the stored text has the key just computed.
    if (suggestion != trimmed) lowercasedKeyInto(suggestion, key);
    keys.insert(key);
    plan.suggestions.push_back(std::move(suggestion));
  }
  // A read error part way keeps the suggestions read so far but skips classifySuggestions().
  if (!lines.status().ok) return lines.status();
  plan.classifySuggestions();
  return lines.status();
}

// Duplicates, empty lines and the text "null" are kept: each line becomes one entry.
Status readImportedRecipes(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.importedRecipes.clear();
  std::string_view line;
  while (lines.next(line)) plan.importedRecipes.push_back(decodeField(trimEdges(line)));
  return lines.status();
}

Status readCategories(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.categories.clear();
  std::unordered_set<std::string> present;
  std::string_view line;
  while (lines.next(line)) {
    std::string_view trimmed = trimEdges(line);
    std::string category = decodeField(trimmed);
    if (present.count(category) != 0) continue;
    // Looks at the start of the undecoded text, in any case: "Test menu" is dropped, "Contest"
    // stays.
    if (lowercasedText(trimmed).starts_with("test")) continue;
    present.insert(category);
    plan.categories.push_back(std::move(category));
  }
  return lines.status();
}

Status readStores(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.stores.clear();
  std::unordered_set<std::string> present;
  std::string_view line;
  while (lines.next(line)) {
    std::string_view trimmed = trimEdges(line);
    if (trimmed.empty() || line == kNullLine) continue;
    // Here "test" counts anywhere in the line, so "Contest Market" is dropped, unlike in
    // readCategories().
    if (lowercasedText(line).find("test") != std::string::npos) continue;
    std::string store(trimmed);  // not decoded
    if (!present.insert(store).second) continue;
    plan.stores.push_back(std::move(store));
  }
  return lines.status();
}

Status readShoppingSections(MealPlan& plan, LineSource& lines) {
  return readSections(plan.shoppingSections, lines);
}

Status readFridgeSections(MealPlan& plan, LineSource& lines) {
  return readSections(plan.fridgeSections, lines);
}

// Duplicates stay and an empty line becomes an empty suggestion; only the exact line "null" is
// skipped.
Status readShoppingSuggestions(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.shoppingSuggestions.clear();
  std::string_view line;
  while (lines.next(line)) {
    if (line == kNullLine) continue;
    plan.shoppingSuggestions.push_back(decodeField(trimEdges(line)));
  }
  return lines.status();
}

}  // namespace mensaro::store
