// Week-keyed addressing: dates <-> (week key, position) for every first day of
// the week, and the movers that keep every entry on its calendar date.

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/calendar.h"
#include "store/meal_plan.h"
#include "store/week_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

namespace mensaro::store {
namespace {

// Counted in days since 1 January 1970. Week keys are such day numbers of Mondays.
constexpr long long kMonday1Jan2024 = 19723;

TEST(WeekKeysTest, WeekShift) {
  struct Case {
    long long from, to;
    int shift;
  };
  // 0 is Monday and 6 Sunday; -1 is unset and counts as Sunday. The shift is how far Monday's
  // position moves: Wednesday first puts Monday at 5, Saturday first at 2, so 2 to 5 gives 2 - 5 =
  // -3.
  const Case cases[] = {{0, 6, 1}, {6, 0, -1}, {0, 1, 6}, {2, 5, -3}, {-1, 6, 0}, {3, 3, 0}};
  for (const auto& c : cases) EXPECT_EQ(weekShift(c.from, c.to), c.shift) << c.from << "->" << c.to;
  for (long long from = -1; from <= 6; ++from) {
    for (long long to = -1; to <= 6; ++to) {
      EXPECT_GE(weekShift(from, to), -6);
      EXPECT_LE(weekShift(from, to), 6);
    }
  }
}

TEST(WeekKeysTest, AddressOfDay) {
  struct Case {
    const char* name;
    long long day;
    long long firstDay;
    WeekAddress address;
  };
  // A week is keyed by the Monday it contains, not by its first day. With Wednesday first, Monday
  // sits at position 5, so 10 January opens the week of Monday 15 January: 19737 - 5 + 0 = 19732.
  const Case cases[] = {
      {"Monday first, Wednesday 3 Jan 2024", kMonday1Jan2024 + 2, 0, {kMonday1Jan2024, 2}},
      {"Sunday first, Sunday 7 Jan", kMonday1Jan2024 + 6, 6, {kMonday1Jan2024 + 7, 0}},
      {"Sunday first, Monday 8 Jan", kMonday1Jan2024 + 7, 6, {kMonday1Jan2024 + 7, 1}},
      {"Wednesday first, Tuesday 9 Jan", kMonday1Jan2024 + 8, 2, {kMonday1Jan2024 + 7, 6}},
      {"Wednesday first, Wednesday 10 Jan", kMonday1Jan2024 + 9, 2, {kMonday1Jan2024 + 14, 0}},
      {"unset behaves like Sunday", kMonday1Jan2024 + 6, -1, {kMonday1Jan2024 + 7, 0}},
      {"1 January 1970, a Thursday", 0, 0, {-3, 3}},
      {"before 1970", -10, 0, {-10, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addressOfDay(c.day, c.firstDay), c.address) << c.name;
    EXPECT_EQ(epochDayOfAddress(c.address, c.firstDay), c.day) << c.name;
  }
  // Every day of a long span, for every setting, round-trips.
  for (long long firstDay = -1; firstDay <= 6; ++firstDay) {
    for (long long day = kMonday1Jan2024 - 400; day < kMonday1Jan2024 + 400; ++day) {
      const auto address = addressOfDay(day, firstDay);
      ASSERT_EQ(epochDayOfAddress(address, firstDay), day);
      ASSERT_GE(address.position, 0);
      ASSERT_LE(address.position, 6);
      // Day -3 was a Monday, hence + 3: 19723 + 3 = 7 * 2818. The second remainder keeps the
      // result in 0..6 for negative days too, as C++ gives % the sign of the dividend.
      ASSERT_EQ(((address.weekKey + 3) % 7 + 7) % 7, 0) << "a week key is a Monday";
    }
  }
}

TEST(WeekKeysTest, DatesInTheCurrentCalendar) {
  ::setenv("TZ", "Europe/Amsterdam", 1);
  ::tzset();
  const auto calendar = foundation::Calendar::current();
  const auto sunday = calendar.date(2024, 1, 7, 15, 30);
  EXPECT_EQ(addressOfDate(sunday, 6), (WeekAddress{kMonday1Jan2024 + 7, 0}));
  EXPECT_EQ(dateOfAddress({kMonday1Jan2024 + 7, 0}, 6), calendar.date(2024, 1, 7));
  // Across the spring-forward night the day stays the same calendar day.
  const auto march31 = calendar.date(2024, 3, 31, 12);
  // 31 March 2024 is a Sunday, the last position of a Monday-first week, and has only 23 hours in
  // this zone.
  const auto address = addressOfDate(march31, 0);
  EXPECT_EQ(address.position, 6);
  EXPECT_EQ(dateOfAddress(address, 0), calendar.date(2024, 3, 31));
}

TEST(WeekKeysTest, ShiftDaySlotsExamples) {
  const long long k = kMonday1Jan2024;
  TextList meals(21);
  for (int i = 0; i < 6; ++i) meals[i] = "m" + std::to_string(i);
  meals[18] = "sun";
  // Monday first -> Tuesday first moves by +6.
  const auto moved = shiftDaySlots({{k, meals}}, weekShift(0, 1), 3);
  ASSERT_EQ(moved.size(), 2u);
  TextList sameWeek(21), nextWeek(21);
  sameWeek[18] = "m0";
  sameWeek[19] = "m1";
  sameWeek[20] = "m2";
  nextWeek[0] = "m3";
  nextWeek[1] = "m4";
  nextWeek[2] = "m5";
  nextWeek[15] = "sun";
  EXPECT_EQ(moved.at(k), sameWeek);
  EXPECT_EQ(moved.at(k + 7), nextWeek);

  // Monday first -> Sunday first moves by +1; Sunday crosses into the next week.
  TextList notes(7);
  notes[0] = "mon";
  notes[6] = "sun";
  const auto notesMoved = shiftDaySlots({{k, notes}}, 1, 1);
  EXPECT_EQ(notesMoved.at(k), (TextList{"", "mon", "", "", "", "", ""}));
  EXPECT_EQ(notesMoved.at(k + 7), (TextList{"sun", "", "", "", "", "", ""}));

  // A week that ends up empty stays in the map; a week that receives an entry
  // is created or padded to seven days.
  const auto back = shiftDaySlots({{k, {"only"}}}, -1, 1);
  // The source keeps its length of one with the text blanked; one day before day 0 is the last day
  // of the previous week, whose new list has seven.
  EXPECT_EQ(back.at(k), TextList{""});
  EXPECT_EQ(back.at(k - 7), (TextList{"", "", "", "", "", "", "only"}));
}

TEST(WeekKeysTest, ShiftSnackDaysExamples) {
  // The first number of a snack key is the day, 1 to 7, and only it moves. 1 - 1 wraps to day 7 of
  // the week before, 7 + 1 to day 1 of the week after; odd has no day and stays where it is.
  const SnackPlan plan{{100, {{"1.0.2", "a"}, {"7.2.0", "b"}, {"4.-1.3", "c"}, {"odd", "d"}}}};
  EXPECT_EQ(shiftSnackDays(plan, -1),
            (SnackPlan{{93, {{"7.0.2", "a"}}}, {100, {{"6.2.0", "b"}, {"3.-1.3", "c"}, {"odd", "d"}}}}));
  EXPECT_EQ(shiftSnackDays(plan, 1),
            (SnackPlan{{100, {{"2.0.2", "a"}, {"5.-1.3", "c"}, {"odd", "d"}}}, {107, {{"1.2.0", "b"}}}}));
  EXPECT_EQ(shiftSnackDays(plan, 2).at(100).at("6.-1.3"), "c");
  EXPECT_EQ(shiftSnackDays(plan, 0), plan);
}

// Property: under any re-key every entry keeps its calendar date, and nothing
// is lost or duplicated.
TEST(WeekKeysTest, RekeyKeepsEveryEntryOnItsDate) {
  dispatch::ManualDispatcher::install();
  std::mt19937 random(11);
  for (int trial = 0; trial < 200; ++trial) {
    // Gives -1 to 6. The cast comes before the subtraction because random() is unsigned and 0 - 1
    // would wrap round.
    const long long from = static_cast<long long>(random() % 8) - 1;
    const long long to = static_cast<long long>(random() % 8) - 1;
    auto plan = MealPlan::create();
    // (day, kind, meal-or-slot, text) of every entry under the old setting.
    std::multiset<std::tuple<long long, int, std::string, std::string>> before, after;
    for (int w = 0; w < 4; ++w) {
      // Keys can coincide, and a later week then replaces the earlier one whole. The comparison
      // still holds, as the entries are gathered from the finished plan.
      const long long key = kMonday1Jan2024 + 7 * (w + static_cast<int>(random() % 3));
      TextList meals(21), details(21), notes(7);
      for (int i = 0; i < 21; ++i) {
        if (random() % 3 == 0) meals[i] = "meal" + std::to_string(random());
        if (random() % 4 == 0) details[i] = "detail" + std::to_string(random());
      }
      for (int d = 0; d < 7; ++d) {
        if (random() % 2) notes[d] = "note" + std::to_string(random());
      }
      SnackWeek snacks;
      for (int s = 0; s < 5; ++s) {
        snacks[std::to_string(1 + random() % 7) + "." + std::to_string(static_cast<int>(random() % 4) - 1) +
               "." + std::to_string(s)] = "snack" + std::to_string(random());
      }
      plan->mealPlan[key] = meals;
      plan->detailPlan[key] = details;
      plan->dailyNotes[key] = notes;
      plan->snackPlan[key] = snacks;
    }
    // Turns a plan into dated entries under the given setting. The number 0 to 3 keeps the four
    // collections apart, and the meal or the rest of the snack key goes along, so a text that
    // moves to another meal of the same day is noticed too.
    auto collect = [&](const MealPlan& p, long long setting, auto& out) {
      for (const auto& [key, list] : p.mealPlan) {
        for (int i = 0; i < 21; ++i) {
          if (!list[i].empty()) out.insert({epochDayOfAddress({key, i / 3}, setting), 0, std::to_string(i % 3), list[i]});
        }
      }
      for (const auto& [key, list] : p.detailPlan) {
        for (int i = 0; i < 21; ++i) {
          if (!list[i].empty()) out.insert({epochDayOfAddress({key, i / 3}, setting), 1, std::to_string(i % 3), list[i]});
        }
      }
      for (const auto& [key, list] : p.dailyNotes) {
        for (int i = 0; i < 7; ++i) {
          if (!list[i].empty()) out.insert({epochDayOfAddress({key, i}, setting), 2, "", list[i]});
        }
      }
      for (const auto& [key, snacks] : p.snackPlan) {
        for (const auto& [snackKey, text] : snacks) {
          const int day = snackKey[0] - '1';
          out.insert({epochDayOfAddress({key, day}, setting), 3, snackKey.substr(1), text});
        }
      }
    };
    collect(*plan, from, before);
    plan->rekeyWeeks(from, to, false);
    collect(*plan, to, after);
    // Multisets also compare how often an entry occurs, so a doubled one fails.
    ASSERT_EQ(before, after) << "trial " << trial << " from " << from << " to " << to;
    // Weeks created by the move must have full length as well, since slots are addressed by index.
    for (const auto& [key, list] : plan->mealPlan) ASSERT_EQ(list.size(), 21u);
    for (const auto& [key, list] : plan->dailyNotes) ASSERT_EQ(list.size(), 7u);
  }
}

}  // namespace
}  // namespace mensaro::store
