#pragma once
// Week-keyed addressing of the plan: how a calendar day maps to a week key and
// a position inside the user's week and back, and the movers that re-address
// the week-keyed collections when the first day of the week changes.
//
// A week key is the day number (days since 1970-01-01) of the one Monday inside
// the user's seven-day week; the position is 0 for the first day of the user's
// week ... 6 for the last. The first day of the week f is 0 Monday ... 6 Sunday;
// -1 (not set) behaves like Sunday.
//
// Everything here is a pure function of its arguments except the two Time
// conversions and recentWeeks(of), which read the current calendar (and, for
// recentWeeks, the clock and the standard defaults' week setting). Safe from any
// thread; the movers return new maps and leave their input alone.

#include "platform/dispatch/dispatch.h"
#include "store/store_types.h"

#include <map>

namespace mensaro::store {

// The position of the week key's Monday inside the user's week: (7 - f) % 7
// with a truncating remainder, so -1 gives 1 like Sunday.
int dayShift(long long firstDayOfWeek);

// Positions an entry moves when a plan written with first day `from` is
// re-addressed for first day `to`: dayShift(to) - dayShift(from), in -6...6.
int weekShift(long long from, long long to);

struct WeekAddress {
  long long weekKey = 0;
  int position = 0;  // 0...6 inside the user's week
  bool operator==(const WeekAddress&) const = default;
};

// Day number (days since 1970-01-01, may be negative) <-> address.
WeekAddress addressOfDay(long long epochDay, long long firstDayOfWeek);
long long epochDayOfAddress(WeekAddress address, long long firstDayOfWeek);

// Calendar date <-> address, in the current calendar. dateOfAddress gives the
// local midnight that starts the day.
WeekAddress addressOfDate(dispatch::Time date, long long firstDayOfWeek);
dispatch::Time dateOfAddress(WeekAddress address, long long firstDayOfWeek);

// Every non-empty entry of a week-keyed list map moved by `days` days, with
// `slotsPerDay` entries per day (3 for meals and details, 1 for notes). Weeks
// that receive an entry and are missing are created as 7 * slotsPerDay empty
// texts; weeks stay even when all their entries have moved out. Entries past
// the seven days of a list (a list longer than a week) stay where they are.
WeekTexts shiftDaySlots(const WeekTexts& map, int days, int slotsPerDay);

// Every snack of a week-keyed snack map moved by `days` days: the day part of
// "day.slot.order" changes and the snack crosses into the neighbouring week
// when it leaves 1...7. Keys that are not of that form (not three parts, or a
// day part that is not a plain decimal 1...7) stay unchanged in their week.
SnackPlan shiftSnackDays(const SnackPlan& map, int days);

// The map restricted to the two weeks before `currentWeekKey`, that week and
// the three after it (keys w-14, w-7, w, w+7, w+14, w+21).
template <typename Value>
std::map<long long, Value> recentWeeks(const std::map<long long, Value>& map,
                                       long long currentWeekKey) {
  std::map<long long, Value> recent;
  for (long long key = currentWeekKey - 14; key <= currentWeekKey + 21; key += 7) {
    if (auto it = map.find(key); it != map.end()) recent.emplace_hint(recent.end(), *it);
  }
  return recent;
}

// The week key of the current date, as the calendar model computes it with the
// standard defaults' first-day-of-week setting.
long long currentWeekKey();

template <typename Value>
std::map<long long, Value> recentWeeks(const std::map<long long, Value>& map) {
  return recentWeeks(map, currentWeekKey());
}

}  // namespace mensaro::store
