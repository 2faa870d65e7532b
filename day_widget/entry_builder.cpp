/*
 * Turns stored plan texts into the meals and snacks of one day. readDay picks the day's three
 * meals out of the week list, lets withMainDishes append the dishes that mainDishes parses from
 * the matching detail text, and fills the four snack slots through snackList. A week missing from
 * a plan leaves the texts it would have filled empty.
 */
#include "day_widget/entry_builder.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace mensaro::day_widget {
namespace {

// The leading tags before "#MAIN{", in the order the writer puts them.
constexpr std::string_view kSkippedTags[] = {
    "#PREPTIME{", "#COOKTIME{", "#CALORIES{", "#PROTEIN{", "#CARBS{",   "#FAT{",
    "#FIBER{",    "#SUGAR{",    "#SATFAT{",   "#UNSATFAT{", "#PORTIONS{"};
constexpr std::string_view kMainTag = "#MAIN{";

// Whole-text decimal integer with an optional sign; none otherwise.
std::optional<long long> parseOrder(std::string_view text) {
  // from_chars accepts a minus but no plus, so the plus is removed by hand; "+-5" is turned away
  // here because the rest would otherwise parse as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> mainDishes(std::string_view detail) {
  std::string_view text = detail;
  // Each tag is tested once, in array order, so absent tags are passed over, while one out of
  // order stays in front and fails the "#MAIN{" test below.
  for (const auto tag : kSkippedTags) {
    if (!text.starts_with(tag)) continue;
    const auto close = text.find('}');
    if (close == std::string_view::npos) return {};  // an unclosed tag: no dishes
    text.remove_prefix(close + 1);
  }
  if (!text.starts_with(kMainTag)) return {};
  const auto close = text.find('}');
  if (close == std::string_view::npos) return {};
  const std::string_view content = text.substr(kMainTag.size(), close - kMainTag.size());
  std::vector<std::string> dishes;
  if (content.empty()) return dishes;
  size_t start = 0;
  for (;;) {
    const auto hash = content.find('#', start);
    // For the last piece hash is npos and substr clips the oversized length to the end. "a##b"
    // gives "a", "" and "b".
    dishes.emplace_back(content.substr(start, hash - start));
    if (hash == std::string_view::npos) break;
    start = hash + 1;
  }
  return dishes;
}

std::string withMainDishes(std::string meal, std::string_view detail) {
  for (const auto& dish : mainDishes(detail)) {
    meal += " - ";
    meal += dish;
  }
  return meal;
}

std::vector<std::string> snackList(const store::SnackWeek& in, int day, int slot) {
  const std::string prefix = std::to_string(day + 1) + "." + std::to_string(slot) + ".";
  // Keys sharing an order ("3.0.2" and "3.0.02") are both kept, in key order.
  std::vector<std::pair<long long, const std::string*>> found;
  // Day 2 and slot 0 give the prefix "3.0."; keys sharing it are adjacent in the map, so the scan
  // stops at the first other key.
  for (auto it = in.lower_bound(prefix); it != in.end() && it->first.starts_with(prefix); ++it) {
    const auto order = parseOrder(std::string_view(it->first).substr(prefix.size()));
    if (order) found.emplace_back(*order, &it->second);
  }
  // Key order is textual and puts "3.0.10" before "3.0.2"; sorting by the parsed number puts 2
  // first.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> snacks;
  snacks.reserve(found.size());
  for (const auto& [order, text] : found) snacks.push_back(*text);
  return snacks;
}

DayTexts readDay(const store::WeekTexts& mealPlan, const store::WeekTexts& detailPlan,
                 const store::SnackPlan& snackPlan, long long week, int doa) {
  DayTexts out;
  if (doa < 0 || doa > 6) return out;
  // The week list holds three texts per day: offset 2 starts at index 6 and uses 6, 7 and 8.
  const size_t base = static_cast<size_t>(doa) * 3;
  std::string* meals[3] = {&out.breakfast, &out.lunch, &out.dinner};
  if (const auto w = mealPlan.find(week); w != mealPlan.end()) {
    const auto& texts = w->second;
    for (size_t i = 0; i < 3; ++i) {
      if (base + i < texts.size()) *meals[i] = texts[base + i];
    }
    // Dishes are added only if the detail list reaches the day's dinner, so all three meals get
    // them or none does.
    if (const auto d = detailPlan.find(week); d != detailPlan.end() && d->second.size() > base + 2) {
      for (size_t i = 0; i < 3; ++i) {
        *meals[i] = withMainDishes(std::move(*meals[i]), d->second[base + i]);
      }
    }
  }
  if (const auto s = snackPlan.find(week); s != snackPlan.end()) {
    for (int slot = -1; slot <= 2; ++slot) out.snacks[slot + 1] = snackList(s->second, doa, slot);
  }
  return out;
}

}  // namespace mensaro::day_widget
