// compactSnacks(): removes empty snacks and closes the gaps they leave.
//
// A snack is empty when its text and its detail are both empty or missing. The
// result equals removing the empty snacks one at a time, in ascending order of
// their order number, each removal moving the contiguous run of snacks after it
// (same day and slot) down by one, texts and details together. Removals never
// join two runs, so this is the same as packing the kept snacks of every
// maximal run of consecutive order numbers from the run's first number on, in
// their order: no kept snack or detail is lost or reordered.
//
// Keys that are not "day.slot.order" with a plain decimal order are left where
// they are (and removed when empty).

#include "store/meal_plan.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

namespace mensaro::store {
namespace {

struct SnackSlotKey {
  std::string_view prefix;  // "day.slot"
  long long order = 0;
};

std::optional<SnackSlotKey> parseSnackSlotKey(std::string_view key) {
  const size_t first = key.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = key.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view orderText = key.substr(second + 1);
  if (orderText.empty() || orderText.find('.') != std::string_view::npos) return std::nullopt;
  long long order = 0;
  const auto [end, error] = std::from_chars(orderText.data(), orderText.data() + orderText.size(), order);
  if (error != std::errc() || end != orderText.data() + orderText.size()) return std::nullopt;
  // Only the plain form: "01" or "-0" would name the same slot as "1" or "0".
  if (std::to_string(order) != orderText) return std::nullopt;
  return SnackSlotKey{key.substr(0, second), order};
}

bool isEmptyIn(const SnackWeek* map, const std::string& key) {
  if (!map) return true;
  const auto it = map->find(key);
  return it == map->end() || it->second.empty();
}

struct Slot {
  std::string key;
  std::string prefix;
  long long order = 0;
  bool empty = false;
};

void compactWeek(SnackWeek& snacks, SnackWeek* details) {
  // Every key of either map is a snack; most weeks have nothing to remove.
  std::vector<std::string> keys;
  keys.reserve(snacks.size() + (details ? details->size() : 0));
  for (const auto& entry : snacks) keys.push_back(entry.first);
  if (details) {
    for (const auto& entry : *details) {
      if (!snacks.count(entry.first)) keys.push_back(entry.first);
    }
  }
  bool anyEmpty = false;
  for (const auto& key : keys) {
    if (isEmptyIn(&snacks, key) && isEmptyIn(details, key)) {
      anyEmpty = true;
      break;
    }
  }
  if (!anyEmpty) return;

  std::vector<Slot> slots;
  slots.reserve(keys.size());
  for (auto& key : keys) {
    const bool empty = isEmptyIn(&snacks, key) && isEmptyIn(details, key);
    const auto parsed = parseSnackSlotKey(key);
    if (!parsed) {
      if (empty) {
        snacks.erase(key);
        if (details) details->erase(key);
      }
      continue;
    }
    slots.push_back(Slot{key, std::string(parsed->prefix), parsed->order, empty});
  }
  std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : a.order < b.order;
  });

  struct Moved {
    std::string key;
    std::optional<std::string> text;
    std::optional<std::string> detail;
  };
  std::vector<Moved> placed;
  size_t runStart = 0;
  while (runStart < slots.size()) {
    size_t runEnd = runStart + 1;
    while (runEnd < slots.size() && slots[runEnd].prefix == slots[runStart].prefix &&
           slots[runEnd - 1].order < LLONG_MAX &&
           slots[runEnd].order == slots[runEnd - 1].order + 1) {
      ++runEnd;
    }
    const bool runHasEmpty = std::any_of(slots.begin() + runStart, slots.begin() + runEnd,
                                         [](const Slot& s) { return s.empty; });
    if (runHasEmpty) {
      placed.clear();
      long long next = slots[runStart].order;
      const std::string prefix = slots[runStart].prefix;
      for (size_t i = runStart; i < runEnd; ++i) {
        const Slot& slot = slots[i];
        Moved moved;
        if (!slot.empty) {
          moved.key = prefix + "." + std::to_string(next++);
          if (auto it = snacks.find(slot.key); it != snacks.end()) moved.text = std::move(it->second);
          if (details) {
            if (auto it = details->find(slot.key); it != details->end()) {
              moved.detail = std::move(it->second);
            }
          }
          placed.push_back(std::move(moved));
        }
        snacks.erase(slot.key);
        if (details) details->erase(slot.key);
      }
      for (auto& moved : placed) {
        if (moved.text) snacks[moved.key] = std::move(*moved.text);
        if (moved.detail && details) (*details)[moved.key] = std::move(*moved.detail);
      }
    }
    runStart = runEnd;
  }
}

}  // namespace

void MealPlan::compactSnacks() {
  for (auto& [weekKey, snacks] : snackPlan) {
    auto details = snackPlanDetail.find(weekKey);
    compactWeek(snacks, details == snackPlanDetail.end() ? nullptr : &details->second);
  }
}

}  // namespace mensaro::store
