// Appliers of the shopping and recipe kinds: "SHOPPINGLISTMODIF" and
// "RECIPEMODIF". Each payload carries one collection, named by its prefix.

#include "sync/appliers.h"

#include "sync/applier_parsing.h"
#include "sync/payload_text.h"
#include "store/field_codec.h"
#include "store/pricing.h"
#include "store/week_keys.h"
#include "store/lowercase_key.h"

#include <unordered_set>

namespace mensaro::sync {

using store::decodeField;
using store::TextList;
using store::trimEdges;

namespace {

constexpr std::string_view kNoSection = "[none]";
constexpr long long kTopRating = 5;

// Gives the text after the prefix, or nothing when the prefix is missing or no text follows it. A
// bare "Stores+" therefore matches no branch that uses this and changes nothing.
std::optional<std::string_view> bodyAfter(std::string_view payload, std::string_view prefix) {
  if (payload.size() <= prefix.size() || !payload.starts_with(prefix)) return std::nullopt;
  return payload.substr(prefix.size());
}

// Sections list: blank lines skipped, "[none]" first when anything is listed,
// each name once.
void replaceSections(std::string_view body, TextList& sections) {
  TextList listed;
  // Holds views, not copies, so the lines must stay valid until the contains() check below.
  std::unordered_set<std::string_view> seen;
  forEachLine(body, [&](std::string_view line) {
    if (isBlankLine(line) || !seen.insert(line).second) return;
    listed.emplace_back(line);
  });
  if (!listed.empty() && !seen.contains(kNoSection)) listed.insert(listed.begin(), std::string(kNoSection));
  // The body "Dairy", blank, "Dairy", "Fruit" ends as "[none]", "Dairy", "Fruit". A body of blank
  // lines alone leaves the list empty, without "[none]".
  sections = std::move(listed);
}

// The old prices go first, so the payload is the whole new list. A line with fewer than three
// fields or an unreadable price is dropped without stopping the rest.
void replacePricing(std::string_view body, std::vector<store::ShoppingPricing>& pricing) {
  pricing.clear();
  forEachLine(body, [&](std::string_view line) {
    if (line.empty()) return;
    Fields fields(line);
    std::string_view product = fields.nextOrEmpty();
    auto unit = fields.next();
    auto priceText = fields.next();
    if (!unit || !priceText) return;
    auto price = store::parseNumber(*priceText);
    if (!price) return;
    pricing.push_back({std::string(product), std::string(*unit), *price});
  });
}

// Adds recipe names to `suggestions` unless one is held already, compared
// trimmed and lower-cased. Built once per payload.
class SuggestionAdder {
 public:
  explicit SuggestionAdder(TextList& suggestions) : suggestions_(suggestions) {}
  // The set of held names is built on the first call, so payloads that add no suggestion do not
  // pay for it. After that the list must grow only through this method, or the set no longer
  // matches it.
  void add(const std::string& name) {
    if (!built_) {
      for (const std::string& entry : suggestions_) held_.insert(normalized(entry));
      built_ = true;
    }
    // Compares the normalized form but stores the name as given: with "Soup" held, "soup" is not
    // added and the first spelling stays.
    if (held_.insert(normalized(name)).second) suggestions_.push_back(name);
  }

 private:
  static std::string normalized(std::string_view text) {
    return store::lowercasedKey(text);
  }
  TextList& suggestions_;
  std::unordered_set<std::string> held_;
  bool built_ = false;
};

// Name and second field of a recipe line; nothing for a line of one field
// (the senders always write two).
std::optional<std::pair<std::string, std::string>> namedValue(std::string_view line) {
  // The line is split before its fields are decoded, so an escaped separator inside a name or
  // value does not start a new field.
  Fields fields(line);
  std::string_view name = fields.nextOrEmpty();
  auto value = fields.next();
  if (!value) return std::nullopt;
  return std::make_pair(decodeField(name), decodeField(*value));
}

}  // namespace

void applyShoppingChanges(std::string_view payload, MealPlan& store) {
  // Tested by prefix alone, unlike the later branches, so that a payload with an empty body still
  // clears the list. The fridge list works the same way.
  if (payload.starts_with("ShoppingItems+")) {
    store.shoppingList.clear();
    if (auto body = bodyAfter(payload, "ShoppingItems+")) {
      parseShoppingRows(*body, store.shoppingList, &store);
    }
  } else if (payload.starts_with("FridgeItems+")) {
    store.fridgeList.clear();
    if (auto body = bodyAfter(payload, "FridgeItems+")) parseFridgeRows(*body, store.fridgeList);
  } else if (auto body = bodyAfter(payload, "Stores+")) {
    parseStoreLines(*body, store.stores);  // stores only grow through messages
  } else if (auto body = bodyAfter(payload, "Sections+")) {
    replaceSections(*body, store.shoppingSections);
  } else if (auto body = bodyAfter(payload, "FridgeSections+")) {
    replaceSections(*body, store.fridgeSections);
  } else if (auto body = bodyAfter(payload, "ShoppingPricing+")) {
    replacePricing(*body, store.shoppingPricing);
  }
}

void applyRecipeChanges(std::string_view payload, MealPlan& store) {
  SuggestionAdder suggestions(store.suggestions);
  if (auto name = bodyAfter(payload, "RecipeDelete+")) {
    const std::string key(*name);
    store.recipeMapping.erase(key);
    store.categoriesMapping.erase(key);
    store.recipeInstructions.erase(key);
    store.recipeRatings.erase(key);
    // The maps are erased by the exact name, suggestions regardless of case: deleting "Soup" also
    // drops a suggestion "soup" but keeps a recipe stored as "soup".
    const std::string lowered = store::lowercasedText(key);
    std::erase_if(store.suggestions,
                  [&](const std::string& entry) { return store::lowercasedText(entry) == lowered; });
  } else if (auto body = bodyAfter(payload, "Recipe+")) {
    forEachLine(*body, [&](std::string_view line) {
      if (line.empty()) return;
      auto entry = namedValue(line);
      // A blank name is skipped here before it can become a key.
      if (!entry || trimEdges(entry->first).empty()) return;
      TextList parts;
      std::string_view value = entry->second;
      // Splits the value at ":::", so "rice:::spices" gives "rice" and "spices". An empty value
      // still gives one empty part.
      while (true) {
        size_t at = value.find(":::");
        parts.emplace_back(value.substr(0, at));
        if (at == std::string_view::npos) break;
        value.remove_prefix(at + 3);
      }
      // Replaces the parts of this recipe only; recipes the payload does not name stay as they
      // are.
      store.recipeMapping[entry->first] = std::move(parts);
      suggestions.add(entry->first);
    });
  } else if (auto body = bodyAfter(payload, "InstructRecipe+")) {
    forEachLine(*body, [&](std::string_view line) {
      if (line.empty()) return;
      auto entry = namedValue(line);
      if (!entry) return;
      store.recipeInstructions[entry->first] = std::move(entry->second);
      if (!entry->first.empty()) suggestions.add(entry->first);
    });
  } else if (auto body = bodyAfter(payload, "CatMap+")) {
    forEachLine(*body, [&](std::string_view line) {
      if (line.empty()) return;
      auto entry = namedValue(line);
      if (!entry) return;
      store.categoriesMapping[entry->first] = std::move(entry->second);
      if (!entry->first.empty()) suggestions.add(entry->first);
    });
  } else if (auto body = bodyAfter(payload, "RecipeRatings+")) {
    forEachLine(*body, [&](std::string_view line) {
      if (line.empty()) return;
      Fields fields(line);
      std::string_view name = fields.nextOrEmpty();
      auto ratingText = fields.next();
      if (!ratingText) return;
      // Text that is not a whole number counts as 0 and so removes the rating, as does any value
      // below 1. A value of 9 is stored as 5. A line without a rating field is skipped and leaves
      // the old rating.
      const long long rating = store::parseStrictInteger(*ratingText).value_or(0);
      if (rating < 1) {
        store.recipeRatings.erase(decodeField(name));
      } else {
        store.recipeRatings[decodeField(name)] = std::min(rating, kTopRating);
      }
    });
  }
}

}  // namespace mensaro::sync
