// Default section lists of the shopping and fridge lists.

#include "platform/foundation/bundle.h"
#include "store/meal_plan.h"

#include <algorithm>
#include <array>

namespace mensaro::store {
namespace {

// Stored literally, not localized, because the search in applyDefaults compares this exact text.
constexpr std::string_view kNoSection = "[none]";

// Localization keys, used exactly as written ("vegatables" included).
constexpr std::array<const char*, 17> kShoppingSectionKeys = {
    "deli",  "bakery", "meat",   "fish",   "vegatables", "fruits", "condiments", "diet",  "dairy",
    "frozen", "sweets", "chips", "drinks", "baby",       "pets",   "nonfood",    "other"};
constexpr std::array<const char*, 3> kFridgeSectionKeys = {"sec1", "sec2", "sec3"};

// Only an empty list gets the full defaults; a filled one gains at most the marker. The localized
// texts are stored, not the keys, so a later call does not translate them again.
template <std::size_t N>
void applyDefaults(TextList& sections, const std::array<const char*, N>& keys) {
  if (sections.empty()) {
    const foundation::Bundle& bundle = foundation::Bundle::main();
    // One more for the marker: 17 shopping keys make 18 entries.
    sections.reserve(N + 1);
    sections.emplace_back(kNoSection);
    for (const char* key : keys) sections.push_back(bundle.localizedString(key));
    return;
  }
  // A marker found further down stays at its place.
  if (std::find(sections.begin(), sections.end(), kNoSection) == sections.end()) {
    sections.insert(sections.begin(), std::string(kNoSection));
  }
}

}  // namespace

// The notification goes out before the list is touched, even if nothing changes afterwards.
void MealPlan::defaultShoppingSections() {
  notifyWillChange();
  applyDefaults(shoppingSections, kShoppingSectionKeys);
}

void MealPlan::defaultFridgeSections() {
  notifyWillChange();
  applyDefaults(fridgeSections, kFridgeSectionKeys);
}

}  // namespace mensaro::store
