#pragma once
// A small seeded generator of stores whose files read back to the same
// collections: texts with ";", line breaks, "#", "{", "}" and non-ASCII
// letters, within the limits the file formats set (see roundTripLimits below).
// Header-only; used by the round-trip and crash-safety tests.

#include "store/meal_plan.h"

#include <random>
#include <string>

namespace mensaro::store::testing {

// What the formats cannot carry, and the generator therefore avoids:
// - a carriage return (it comes back as a line feed), and field texts holding
//   "#newline#" or "#SEMICOLON#" (they come back as a line break or ";");
// - spaces, tabs and line feeds at the ends of the texts that readers trim
//   (single-text lists, mapping keys and values, row fields at a line's ends);
// - empty items of the plain lists (an empty line is no record), and line
//   breaks or ";" in the texts written plain (stores, sections, prices);
// - ":" in recipe entries (the entries are joined by ":::");
// - week lists of another length than 21 (meals) or 7 (notes), empty note
//   lists and empty snack maps (written as a bare key, which is not read),
//   and meal weeks without details (they read back with 21 empty details);
// - recipes without entries (they read back with one empty entry), ratings
//   outside 1...5, duplicates where the readers drop them, names starting with
//   "test" where the readers skip them, and empty snacks (saving compacts them).
class PlanGenerator {
 public:
  explicit PlanGenerator(unsigned seed) : random_(seed) {}

  // Any text of up to `maxLength` characters from a mixed alphabet.
  std::string text(size_t maxLength = 12) {
    static const char* const kPieces[] = {"a", "b", "c", "o", "d", " ", ";", "\n", "#", "é",
                                          "{", "}", "1", "-", ".", "%", "ü", "'", "\"", "\\"};
    const size_t length = random_() % (maxLength + 1);
    std::string out;
    for (size_t i = 0; i < length; ++i) out += kPieces[random_() % std::size(kPieces)];
    return out;
  }
  // A text without whitespace at its ends, never empty.
  std::string trimmedText(size_t maxLength = 12) {
    std::string out = text(maxLength);
    const auto isEdge = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (!out.empty() && isEdge(out.front())) out.erase(out.begin());
    while (!out.empty() && isEdge(out.back())) out.pop_back();
    return "x" + out + "y";
  }
  // A text for the plain files: no ";" and no line break.
  std::string plainText() {
    std::string out = trimmedText();
    for (char& c : out) {
      if (c == ';' || c == '\n') c = '_';
    }
    return out;
  }
  std::string unique(std::string text) { return text + "~" + std::to_string(counter_++); }
  size_t count(size_t most) { return random_() % (most + 1); }
  bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }

  MealPlanPtr plan(size_t scale = 4) {
    auto plan = MealPlan::create();
    const long long firstWeek = 19723 - 7 * static_cast<long long>(count(20));
    for (size_t w = 0, weeks = count(scale); w < weeks; ++w) {
      const long long key = firstWeek + 7 * static_cast<long long>(w);
      TextList meals(21), details(21);
      for (auto& meal : meals) meal = chance(50) ? text() : "";
      for (auto& detail : details) detail = chance(30) ? "#MAIN{" + text() + "}" + text() : "";
      plan->mealPlan[key] = meals;
      plan->detailPlan[key] = details;
      if (chance(70)) {
        TextList notes(7);
        for (auto& note : notes) note = chance(40) ? text(40) : "";
        plan->dailyNotes[key] = notes;
      }
      if (chance(70)) {
        SnackWeek snacks, snackDetails;
        for (size_t s = 0, n = 1 + count(6); s < n; ++s) {
          // Appended in turn: GCC 12 at -O3 takes a chain of std::string
          // temporaries for an overlapping copy (-Wrestrict).
          std::string snackKey = std::to_string(1 + count(6));
          snackKey.append(".").append(std::to_string(static_cast<int>(count(3)) - 1));
          snackKey.append(".").append(std::to_string(s));
          std::string snack = "s";
          snacks[snackKey] = snack.append(text());
          if (chance(50)) snackDetails[snackKey] = text();
        }
        plan->snackPlan[key] = snacks;
        if (!snackDetails.empty()) plan->snackPlanDetail[key] = snackDetails;
      }
    }
    for (size_t i = 0, n = count(scale); i < n; ++i) {
      plan->extras.push_back(unique(text()));
      plan->extraDetails.push_back(text());
    }
    for (size_t i = 0, n = count(scale * 2); i < n; ++i) plan->suggestions.push_back(unique(trimmedText()));
    for (size_t i = 0, n = count(scale); i < n; ++i) {
      plan->importedRecipes.push_back(trimmedText());
      plan->categories.push_back(unique(trimmedText()));
    }
    for (size_t i = 0, n = count(scale); i < n; ++i) {
      const std::string name = unique(trimmedText());
      TextList entries;
      for (size_t e = 0, m = 1 + count(3); e < m; ++e) entries.push_back(text());
      plan->recipeMapping[name] = entries;
      TextList ingredients;
      for (size_t e = 0, m = count(4); e < m; ++e) ingredients.push_back(text());
      plan->ingredientsList[name] = ingredients;
      plan->categoriesMapping[text()] = text();
      plan->recipeInstructions[name] = text(60);
      if (chance(60)) plan->recipeRatings[name] = 1 + static_cast<long long>(count(4));
    }
    for (size_t i = 0, n = count(scale); i < n; ++i) {
      Row rule(8);
      for (auto& field : rule) field = text();
      plan->mealRules.push_back(rule);
    }
    auto row = [&](size_t fields) {
      Row r;
      for (size_t f = 0; f < fields; ++f) r.push_back(f == 0 || f + 1 == fields ? trimmedText() : text());
      return r;
    };
    static const size_t kRowSizes[] = {2, 4, 5, 6, 7};
    for (size_t i = 0, n = count(scale * 2); i < n; ++i) {
      Row r = row(kRowSizes[count(4)]);
      r[0] = unique(r[0]);
      plan->oldShoppingList.push_back(r);
      plan->shoppingList.push_back(row(kRowSizes[count(4)]));
      plan->fridgeList.push_back(row(4));
    }
    plan->shoppingSections = {"[none]"};
    plan->fridgeSections = {"[none]"};
    for (size_t i = 0, n = count(scale); i < n; ++i) {
      plan->stores.push_back(unique(plainText()));
      plan->shoppingSections.push_back(unique(plainText()));
      plan->fridgeSections.push_back(unique(plainText()));
      plan->shoppingSuggestions.push_back(trimmedText());
      plan->sectionMapping[trimmedText()] = trimmedText();
      plan->fridgeSectionMapping[trimmedText()] = trimmedText();
      plan->imageMapping[trimmedText()] = trimmedText();
      plan->imageSyncMapping[trimmedText()] = trimmedText();
      plan->shoppingPricing.push_back({plainText(), plainText(), static_cast<double>(count(4000)) / 4});
    }
    return plan;
  }

 private:
  std::mt19937 random_;
  unsigned counter_ = 0;
};

}  // namespace mensaro::store::testing
