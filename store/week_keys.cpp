#include "store/week_keys.h"

#include "calendar/my_date_picker.h"
#include "platform/foundation/calendar.h"
#include "store/meal_plan.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace mensaro::store {
namespace {

long long floorMod(long long value, long long divisor) {
  const long long r = value % divisor;
  return r < 0 ? r + divisor : r;
}

// 1 January 1970 was a Thursday: offset 3 in a Monday-based week.
int mondayOffsetOfDay(long long epochDay) { return static_cast<int>(floorMod(epochDay + 3, 7)); }

// A snack key "day.slot.order" whose day is a plain decimal 1...7: the day and
// the text after it ("." slot "." order). Anything else is not moved.
struct SnackKeyParts {
  int day = 0;
  std::string_view rest;
};

std::optional<SnackKeyParts> splitSnackKey(std::string_view key) {
  const size_t firstDot = key.find('.');
  if (firstDot == std::string_view::npos) return std::nullopt;
  const size_t secondDot = key.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos) return std::nullopt;
  if (key.find('.', secondDot + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view dayText = key.substr(0, firstDot);
  if (dayText.size() != 1 || dayText[0] < '1' || dayText[0] > '7') return std::nullopt;
  return SnackKeyParts{dayText[0] - '0', key.substr(firstDot)};
}

}  // namespace

int dayShift(long long firstDayOfWeek) {
  // (7 - f) % 7: -1 (not set) gives 1 like Sunday. A value outside -1...6 (bad
  // data) still gives a shift inside the week.
  return static_cast<int>(floorMod(7 - firstDayOfWeek, 7));
}

int weekShift(long long from, long long to) { return dayShift(to) - dayShift(from); }

WeekAddress addressOfDay(long long epochDay, long long firstDayOfWeek) {
  const int shift = dayShift(firstDayOfWeek);
  const int mondayOffset = mondayOffsetOfDay(epochDay);
  const long long monday = epochDay - mondayOffset;
  WeekAddress address;
  address.weekKey = epochDay + shift > monday + 6 ? monday + 7 : monday;
  address.position = (mondayOffset + shift) % 7;
  return address;
}

long long epochDayOfAddress(WeekAddress address, long long firstDayOfWeek) {
  return address.weekKey - dayShift(firstDayOfWeek) + address.position;
}

WeekAddress addressOfDate(dispatch::Time date, long long firstDayOfWeek) {
  return addressOfDay(calendar::MyDatePicker::epochDay(date), firstDayOfWeek);
}

dispatch::Time dateOfAddress(WeekAddress address, long long firstDayOfWeek) {
  const long long day = epochDayOfAddress(address, firstDayOfWeek);
  return foundation::Calendar::current().date(1970, 1, static_cast<int>(1 + day));
}

long long currentWeekKey() { return calendar::MyDatePicker::weekKey(dispatch::now()); }

WeekTexts shiftDaySlots(const WeekTexts& map, int days, int slotsPerDay) {
  // The processing order below protects entries for moves of less than a week;
  // longer moves go in steps of at most six days.
  if (days > 6) return shiftDaySlots(shiftDaySlots(map, 6, slotsPerDay), days - 6, slotsPerDay);
  if (days < -6) return shiftDaySlots(shiftDaySlots(map, -6, slotsPerDay), days + 6, slotsPerDay);
  WeekTexts result = map;
  if (days == 0 || slotsPerDay <= 0) return result;
  const long long weekLength = 7LL * slotsPerDay;
  const long long step = static_cast<long long>(days) * slotsPerDay;

  // Writes `text` at `index` of week `key`, creating or padding that week.
  auto place = [&](long long key, long long index, std::string text) {
    TextList& list = result[key];
    if (static_cast<long long>(list.size()) < weekLength) list.resize(weekLength);
    list[index] = std::move(text);
  };
  // Moves one entry. Destinations inside the same week have been emptied
  // already, and the neighbouring week has been processed already, so no entry
  // is overwritten before it has moved.
  auto moveEntry = [&](long long key, long long index) {
    std::string text = std::move(result[key][index]);
    result[key][index].clear();
    const long long target = index + step;
    if (target < 0) {
      place(key - 7, target + weekLength, std::move(text));
    } else if (target >= weekLength) {
      place(key + 7, target - weekLength, std::move(text));
    } else {
      place(key, target, std::move(text));
    }
  };

  // Keys are collected first: moving creates weeks, and those are never moved.
  std::vector<long long> keys;
  keys.reserve(result.size());
  for (const auto& [key, list] : result) keys.push_back(key);
  if (days < 0) {
    for (long long key : keys) {
      const long long size = std::min<long long>(result[key].size(), weekLength);
      for (long long index = 0; index < size; ++index) {
        if (!result[key][index].empty()) moveEntry(key, index);
      }
    }
  } else {
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      const long long key = *it;
      const long long size = std::min<long long>(result[key].size(), weekLength);
      for (long long index = size - 1; index >= 0; --index) {
        if (!result[key][index].empty()) moveEntry(key, index);
      }
    }
  }
  return result;
}

SnackPlan shiftSnackDays(const SnackPlan& map, int days) {
  if (days > 6) return shiftSnackDays(shiftSnackDays(map, 6), days - 6);
  if (days < -6) return shiftSnackDays(shiftSnackDays(map, -6), days + 6);
  if (days == 0) return map;
  SnackPlan result;
  for (const auto& [weekKey, snacks] : map) {
    for (const auto& [snackKey, text] : snacks) {
      const auto parts = splitSnackKey(snackKey);
      if (!parts) {
        result[weekKey][snackKey] = text;
        continue;
      }
      int newDay = parts->day + days;
      long long targetWeek = weekKey;
      if (newDay < 1) {
        newDay += 7;
        targetWeek -= 7;
      } else if (newDay > 7) {
        newDay -= 7;
        targetWeek += 7;
      }
      std::string newKey = std::to_string(newDay);
      newKey.append(parts->rest);
      result[targetWeek][std::move(newKey)] = text;
    }
  }
  return result;
}

void MealPlan::rekeyWeeks(long long from, long long to, bool save) {
  const int shift = weekShift(from, to);
  if (shift == 0) return;
  assign(&MealPlan::mealPlan, shiftDaySlots(mealPlan, shift, 3));
  assign(&MealPlan::detailPlan, shiftDaySlots(detailPlan, shift, 3));
  assign(&MealPlan::snackPlan, shiftSnackDays(snackPlan, shift));
  assign(&MealPlan::snackPlanDetail, shiftSnackDays(snackPlanDetail, shift));
  assign(&MealPlan::dailyNotes, shiftDaySlots(dailyNotes, shift, 1));
  if (save) {
    // A failed write has already been reported by its file's saver.
    requestSave(0, false, false, false, [](int) {});
  }
}

}  // namespace mensaro::store
