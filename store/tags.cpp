// Recipe detail tags and the classification of suggestions by meal.

#include "store/tags.h"

#include "store/lowercase_key.h"
#include "store/meal_plan.h"

#include <array>
#include <vector>

namespace mensaro::store {
namespace {

// Tags 1 to 11, only skipped here; their values belong to the main application.
constexpr std::array<std::string_view, 11> kSkippedTags = {
    "#PREPTIME{", "#COOKTIME{", "#CALORIES{", "#PROTEIN{", "#CARBS{", "#FAT{",
    "#FIBER{",    "#SUGAR{",    "#SATFAT{",   "#UNSATFAT{", "#PORTIONS{"};
constexpr std::string_view kMainTag = "#MAIN{";
constexpr std::string_view kStarterTag = "#STARTER{";
constexpr std::string_view kDessertTag = "#DESSERT{";

enum class Tag { absent, taken, unclosed };

// When `text` starts with `opening` and a "}" follows, `value` gets what lies
// between and `text` becomes everything after that "}".
Tag takeTag(std::string_view& text, std::string_view opening, std::string_view& value) {
  // Every opening starts with "#": its second byte tells most apart at once.
  if (text.size() < opening.size() || text[1] != opening[1] || !text.starts_with(opening)) {
    return Tag::absent;
  }
  std::size_t close = text.find('}');
  if (close == std::string_view::npos) return Tag::unclosed;
  value = text.substr(opening.size(), close - opening.size());
  text.remove_prefix(close + 1);
  return Tag::taken;
}

// Skips tags 1 to 11 and hands each further main dish to `dish`; false when
// an unclosed tag ended the recognition.
template <typename Dish>
bool visitMainDishes(std::string_view& text, Dish&& dish) {
  std::string_view value;
  for (std::string_view opening : kSkippedTags) {
    if (text.empty() || text.front() != '#') return true;  // no further tag
    if (takeTag(text, opening, value) == Tag::unclosed) return false;
  }
  Tag main = takeTag(text, kMainTag, value);
  if (main == Tag::unclosed) return false;
  if (main == Tag::taken && !value.empty()) {
    for (;;) {  // split at every "#", empty pieces kept
      std::size_t hash = value.find('#');
      dish(value.substr(0, hash));
      if (hash == std::string_view::npos) break;
      value.remove_prefix(hash + 1);
    }
  }
  return true;
}

// Every dish of extraDishes(), in order, without collecting them.
template <typename Dish>
void visitExtraDishes(std::string_view text, Dish&& dish) {
  if (text.empty() || text.front() != '#') return;  // free text only
  if (!visitMainDishes(text, dish)) return;
  std::string_view value;
  Tag starter = takeTag(text, kStarterTag, value);
  if (starter == Tag::unclosed) return;
  if (starter == Tag::taken) dish(value);
  if (takeTag(text, kDessertTag, value) == Tag::taken) dish(value);
}

}  // namespace

TextList mainDishes(std::string_view detail) {
  TextList result;
  visitMainDishes(detail, [&](std::string_view d) { result.emplace_back(d); });
  return result;
}

TextList MealPlan::extraDishes(std::string_view fromDetail) {
  TextList result;
  visitExtraDishes(fromDetail, [&](std::string_view d) { result.emplace_back(d); });
  return result;
}

void MealPlan::classifySuggestions() {
  constexpr unsigned char kBreakfast = 1;
  constexpr unsigned char kLunchDinner = 2;
  constexpr unsigned char kSnack = 4;
  // Only the suggestions' keys (trimmed, lower-cased) can match: they are
  // indexed first, and every name the plans hold is only looked up, without
  // building its key, so a long history of names allocates nothing.
  KeyIndex keys;
  std::vector<std::size_t> keyOfSuggestion;
  keyOfSuggestion.reserve(suggestions.size());
  for (const std::string& suggestion : suggestions) keyOfSuggestion.push_back(keys.add(suggestion));
  std::vector<unsigned char> meals(keys.size(), 0);  // by key: meals seen at
  auto add = [&](unsigned char meal, std::string_view name) {
    std::size_t key = keys.find(name);
    if (key != KeyIndex::npos) meals[key] |= meal;
  };
  auto addDishes = [&add](unsigned char meal, std::string_view detail) {
    visitExtraDishes(detail, [&](std::string_view dish) {
      if (!dish.empty()) add(meal, dish);
    });
  };
  if (!suggestions.empty()) {
    for (const auto& [week, texts] : mealPlan) {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i].empty()) add(i % 3 == 0 ? kBreakfast : kLunchDinner, texts[i]);
      }
    }
    for (const auto& [week, details] : detailPlan) {
      for (std::size_t i = 0; i < details.size(); ++i) {
        if (!details[i].empty()) addDishes(i % 3 == 0 ? kBreakfast : kLunchDinner, details[i]);
      }
    }
    for (const auto& [week, snacks] : snackPlan) {
      for (const auto& [snackKey, text] : snacks) {
        if (!text.empty()) add(kSnack, text);
      }
    }
    for (const auto& [week, details] : snackPlanDetail) {
      for (const auto& [snackKey, detail] : details) {
        if (!detail.empty()) addDishes(kSnack, detail);
      }
    }
  }

  TextList breakfastList;
  TextList lunchDinnerList;
  TextList snackList;
  for (std::size_t i = 0; i < suggestions.size(); ++i) {
    const std::string& suggestion = suggestions[i];
    const unsigned char meal = meals[keyOfSuggestion[i]];
    bool inB = (meal & kBreakfast) != 0;
    bool inL = (meal & kLunchDinner) != 0;
    bool inS = (meal & kSnack) != 0;
    if (inB || (!inL && !inS)) breakfastList.push_back(suggestion);
    if (inL || (!inB && !inS)) lunchDinnerList.push_back(suggestion);
    if (inS || (!inL && !inB)) snackList.push_back(suggestion);
  }
  assign(&MealPlan::breakfastSuggestions, std::move(breakfastList));
  assign(&MealPlan::lunchDinnerSuggestions, std::move(lunchDinnerList));
  assign(&MealPlan::snackSuggestions, std::move(snackList));
}

}  // namespace mensaro::store
