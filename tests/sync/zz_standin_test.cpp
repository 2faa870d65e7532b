// TEMPORARY: definitions of store and foundation members that other branches
// provide, so the sync tests link before those land.
#include "store/meal_plan.h"
#include "platform/foundation/text.h"
#include "sync/standin_codec.h"
#include <algorithm>

namespace mensaro::foundation {
// Works byte by byte; the unsigned char parameter keeps bytes above 0x7F from reaching
// std::tolower as negative values, which would be undefined.
std::string lowercased(std::string_view t) {
  std::string s(t);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace mensaro::foundation

namespace mensaro::store {
namespace {
// Moves the non-empty slots by n days, with k slots a day and w = 7 * k a week; a text that leaves
// its week goes to the key 7 lower or higher. With n = -1 and k = 3, slot 0 becomes -3, which is
// slot 18 of the week before.
WeekTexts shiftDaySlots(WeekTexts map, int n, int k) {
  const long long s = n * k, w = 7 * k;
  if (n < 0) {
    for (auto it = map.begin(); it != map.end(); ++it) {
      for (long long j = 0; j < (long long)it->second.size(); ++j) {
        if (it->second[j].empty()) continue;
        long long t = j + s;
        if (t >= 0) it->second[t] = it->second[j];
        else { auto& o = map[it->first - 7]; if (o.empty()) o.resize(w); o[t + w] = it->second[j]; }
        it->second[j].clear();
      }
    }
  } else if (n > 0) {
    // The keys are copied first so that weeks added at key + 7 are not shifted again, and reversed
    // so that a later week has moved out before an earlier one spills into it.
    std::vector<long long> keys; for (auto& [k2, _] : map) keys.push_back(k2);
    std::reverse(keys.begin(), keys.end());
    for (long long key : keys) {
      auto& v = map[key];
      for (long long j = (long long)v.size() - 1; j >= 0; --j) {
        if (map[key][j].empty()) continue;
        long long t = j + s;
        std::string text = map[key][j];
        if (t < w) map[key][t] = text;
        else { auto& o = map[key + 7]; if (o.empty()) o.resize(w); o[t - w] = text; }
        map[key][j].clear();
      }
    }
  }
  return map;
}
}  // namespace
// Meals and details hold three slots a day, notes one.
void MealPlan::rekeyWeeks(long long from, long long to, bool) {
  int n = weekShift(from, to);
  if (n == 0) return;
  mealPlan = shiftDaySlots(mealPlan, n, 3);
  detailPlan = shiftDaySlots(detailPlan, n, 3);
  dailyNotes = shiftDaySlots(dailyNotes, n, 1);
  snackPlan = shiftSnackDays(snackPlan, n);
  snackPlanDetail = shiftSnackDays(snackPlanDetail, n);
}
Row MealPlan::priceItem(Row row) const { return row; }
}  // namespace mensaro::store
