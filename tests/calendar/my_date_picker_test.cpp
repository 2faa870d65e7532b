// The week model: week keys, offsets and header texts for every first day of
// the week, across month ends and daylight-saving changes (Amsterdam time).

#include "calendar/my_date_picker.h"

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace mensaro::calendar {
namespace {

using foundation::Calendar;
using foundation::UserDefaults;
using Texts = std::vector<std::string>;

// Each test gets a home directory, user defaults and environment of its own. The picker's instance
// side and its type operations read the week setting from different stores, so the tests must
// write it to the store that the call under test reads.
class MyDatePickerTest : public ::testing::Test {
 protected:
  // The members below are built before SetUp runs, so TZ already names Amsterdam when tzset reads
  // it.
  void SetUp() override {
    ::tzset();
    // With a virtual clock the time stands still between calls, so a test can compare a picker's
    // initial date with dispatch::now() for equality.
    dispatch::ManualDispatcher::install();
  }
  void TearDown() override { ::tzset(); }

  // refreshWeek(true) takes its setting from this suite. refreshWeek(false), weekKey and dayOffset
  // go by the standard defaults instead.
  static UserDefaults shared() { return UserDefaults::suite(foundation::kAppGroup); }
  static UserDefaults standard() { return UserDefaults::standard(); }
  static Time at(int y, int m, int d, int h = 10, int min = 0) {
    return Calendar::current().date(y, m, d, h, min);
  }

  // Must stay above homeEnv_: members are initialised in declaration order, and homeEnv_ takes
  // this directory's path.
  testing::TempDir home_;
  testing::ScopedEnv homeEnv_{"MENSARO_HOME", home_.path().c_str()};
  testing::ScopedEnv resources_{"MENSARO_RESOURCES", MENSARO_RESOURCE_DIR};
  testing::ScopedEnv language_{"LANGUAGE", "en"};
  testing::ScopedEnv tz_{"TZ", "Europe/Amsterdam"};
};

// Before the first refreshWeek the days are eight placeholders, "0" to "7". A refresh replaces
// them with the seven day numbers of the week.
TEST_F(MyDatePickerTest, FreshInstanceHoldsTheInitialValues) {
  MyDatePicker picker;
  EXPECT_EQ(picker.month, std::string());
  EXPECT_EQ(picker.daysTexts, (Texts{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
  EXPECT_EQ(picker.daysOfWeekStrings.get().front(), "monday");
  EXPECT_EQ(picker.days, (Texts{"0", "1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(picker.date.get(), dispatch::now());
  EXPECT_EQ(picker.months.front(), "january");
  EXPECT_EQ(picker.months.back(), "december");
  EXPECT_EQ(picker.doa, 0);
  EXPECT_EQ(picker.selectedWeek, 0LL);
}

// Settings count from Monday as 0, so 2 is Wednesday and 6 is Sunday. `doa` is the day's position
// in its week, 0 to 6. `week` is the epoch day of the Monday inside that week, which is the first
// day only when weeks start on Monday.
struct WeekCase {
  const char* name;
  int setting;  // -1: none stored
  int y, m, d, hour;
  int doa;
  long long week;
  Texts days;
  Texts daysTexts;
  const char* month;
  const char* monthString;
};

class WeekCases : public MyDatePickerTest, public ::testing::WithParamInterface<WeekCase> {};

TEST_P(WeekCases, RefreshWeekFromTheSharedSetting) {
  const WeekCase& c = GetParam();
  if (c.setting >= 0) {
    ASSERT_TRUE(shared().set("FirstDayOfWeekSetting", c.setting).ok);
  }
  // The picker sees only the shared setting here; the standard defaults are still empty. The date
  // is assigned before the refresh because the refresh works out the week from it.
  MyDatePicker picker;
  picker.date = at(c.y, c.m, c.d, c.hour);
  picker.refreshWeek(true);

  const int f = c.setting < 0 ? 0 : c.setting;
  EXPECT_EQ(picker.firstDayOfWeek, f);
  // The number of days from the start of the week to its Monday: 6 gives 1, 2 gives 5, and 0 gives
  // 7 % 7 = 0. The week key is epoch day - doa + dayShift.
  EXPECT_EQ(picker.dayShift, (7 - f) % 7);
  EXPECT_EQ(picker.doa, c.doa);
  EXPECT_EQ(picker.selectedWeek, c.week);
  EXPECT_EQ(picker.days, c.days);
  EXPECT_EQ(picker.daysTexts, c.daysTexts);
  // The month key follows the first day of the week, not the chosen date: 1 February 2024 in a
  // Monday week gives "january", because that week opens on 29 January. Only the display text
  // names both months.
  EXPECT_EQ(picker.month, std::string(c.month));
  EXPECT_EQ(picker.monthString, std::string(c.monthString));

  // The type operations agree when the same setting is in the standard defaults.
  if (c.setting >= 0) {
    // The type operations do not see the shared suite. Without this copy they would use Monday
    // weeks, and the rows with another first day would fail.
    ASSERT_TRUE(standard().set("FirstDayOfWeekSetting", c.setting).ok);
  }
  EXPECT_EQ(MyDatePicker::weekKey(picker.date), c.week);
  EXPECT_EQ(MyDatePicker::dayOffset(picker.date), c.doa);
}

const Texts kMondayFirst{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const Texts kSundayFirst{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const Texts kWednesdayFirst{"Wed", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue"};

// A worked row: Tuesday 9 January 2024 is epoch day 19731. With Wednesday first its offset is 6
// and the shift 5, so the key is 19731 - 6 + 5 = 19730, Monday 8 January, while the days shown run
// from 3 to 9. One day later the offset falls to 0 and the key becomes 19732 + 5 = 19737.
INSTANTIATE_TEST_SUITE_P(
    Weeks, WeekCases,
    ::testing::Values(
        WeekCase{"MondayFirstWednesday", 0, 2024, 1, 3, 10, 2, 19723,
                 {"1", "2", "3", "4", "5", "6", "7"}, kMondayFirst, "january", "January"},
        WeekCase{"NoSettingIsMondayFirst", -1, 2024, 1, 3, 10, 2, 19723,
                 {"1", "2", "3", "4", "5", "6", "7"}, kMondayFirst, "january", "January"},
        WeekCase{"SundayFirstSunday", 6, 2024, 1, 7, 10, 0, 19730,
                 {"7", "8", "9", "10", "11", "12", "13"}, kSundayFirst, "january", "January"},
        WeekCase{"SundayFirstMonday", 6, 2024, 1, 8, 10, 1, 19730,
                 {"7", "8", "9", "10", "11", "12", "13"}, kSundayFirst, "january", "January"},
        WeekCase{"WednesdayFirstTuesday", 2, 2024, 1, 9, 10, 6, 19730,
                 {"3", "4", "5", "6", "7", "8", "9"}, kWednesdayFirst, "january", "January"},
        WeekCase{"WednesdayFirstWednesday", 2, 2024, 1, 10, 10, 0, 19737,
                 {"10", "11", "12", "13", "14", "15", "16"}, kWednesdayFirst, "january", "January"},
        WeekCase{"WeekAcrossAMonthEnd", 0, 2024, 2, 1, 10, 3, 19751,
                 {"29", "30", "31", "1", "2", "3", "4"}, kMondayFirst, "january",
                 "January / February"},
        WeekCase{"SundayFirstWeekAcrossAYearEnd", 6, 2023, 12, 31, 9, 0, 19723,
                 {"31", "1", "2", "3", "4", "5", "6"}, kSundayFirst, "december",
                 "December / January"},
        // 31 March 2024 02:00 the clocks go forward in Amsterdam: the week of
        // Monday 25 March holds a 23-hour day, the next Monday is still 7 days on.
        WeekCase{"SpringForwardSundayLateEvening", 0, 2024, 3, 31, 23, 6, 19807,
                 {"25", "26", "27", "28", "29", "30", "31"}, kMondayFirst, "march", "March"},
        WeekCase{"MondayAfterSpringForwardJustAfterMidnight", 0, 2024, 4, 1, 0, 0, 19814,
                 {"1", "2", "3", "4", "5", "6", "7"}, kMondayFirst, "april", "April"},
        // 27 October 2024 03:00 the clocks go back: a 25-hour Sunday.
        WeekCase{"SundayFirstFallBackSunday", 6, 2024, 10, 27, 23, 0, 20024,
                 {"27", "28", "29", "30", "31", "1", "2"}, kSundayFirst, "october",
                 "October / November"}),
    [](const auto& info) { return std::string(info.param.name); });

// Dividing seconds by 86400 would fail here: midnight on 1 January 1970 in Amsterdam is 3600
// seconds before the epoch, yet it must count as day 0. The March dates of 1900 and 2000 check the
// century rule, since 1900 has no 29 February and 2000 has one.
TEST_F(MyDatePickerTest, EpochDayCountsCalendarDaysInLocalTime) {
  struct Case {
    int y, m, d, hour;
    long long expected;
  } cases[] = {
      {1970, 1, 1, 0, 0},          {1969, 12, 31, 23, -1},     {2024, 1, 1, 10, 19723},
      {2000, 3, 1, 12, 11017},     {1900, 3, 1, 12, -25508},   {2024, 4, 1, 0, 19814},
      {2024, 3, 31, 23, 19813},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MyDatePicker::epochDay(at(c.y, c.m, c.d, c.hour)), c.expected)
        << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(MyDatePickerTest, TypeOperationsWithoutASettingUseMondayWeeks) {
  const Time sunday = at(2024, 1, 7);
  EXPECT_EQ(MyDatePicker::weekKey(sunday), 19723);
  EXPECT_EQ(MyDatePicker::dayOffset(sunday), 6);
  EXPECT_EQ(MyDatePicker::mondayOffset(sunday), 6);
  // The setting is read at each call, so the same Sunday, epoch day 19729, moves from the end of
  // one week (19729 - 6 = 19723) to the start of the next (19729 + 1 = 19730).
  ASSERT_TRUE(standard().set("FirstDayOfWeekSetting", 6).ok);
  EXPECT_EQ(MyDatePicker::weekKey(sunday), 19730);
  EXPECT_EQ(MyDatePicker::dayOffset(sunday), 0);
  EXPECT_EQ(MyDatePicker::mondayOffset(sunday), 6);  // independent of the setting
}

TEST_F(MyDatePickerTest, DaySteppingAcrossDaylightSavingKeepsWeekAndOffsetInStep) {
  // Walk a fortnight around each change one calendar day at a time: the
  // offset advances by one and the key changes by 7 exactly at the week start.
  ASSERT_TRUE(standard().set("FirstDayOfWeekSetting", 6).ok);
  // Both starts are Sundays, close to midnight on the side where 24-hour steps go wrong. From
  // 23:30 on 30 March, 24 hours more is 00:30 on 1 April and skips a day; from 00:30 on 27 October
  // it is 23:30 on the same day.
  for (const Time start : {at(2024, 3, 24, 23, 30), at(2024, 10, 20, 0, 30)}) {
    Time t = start;
    int offset = MyDatePicker::dayOffset(t);
    long long key = MyDatePicker::weekKey(t);
    for (int i = 0; i < 14; ++i) {
      const Time next = Calendar::current().addingDays(t, 1);
      const int nextOffset = MyDatePicker::dayOffset(next);
      EXPECT_EQ(nextOffset, (offset + 1) % 7);
      EXPECT_EQ(MyDatePicker::weekKey(next), nextOffset == 0 ? key + 7 : key);
      EXPECT_EQ(MyDatePicker::epochDay(next), MyDatePicker::epochDay(t) + 1);
      t = next;
      offset = nextOffset;
      key = MyDatePicker::weekKey(t);
    }
  }
}

TEST_F(MyDatePickerTest, RefreshWithoutASettingKeepsTheCurrentFirstDay) {
  ASSERT_TRUE(shared().set("FirstDayOfWeekSetting", 6).ok);
  MyDatePicker picker;
  picker.date = at(2024, 1, 7);
  picker.refreshWeek(true);
  ASSERT_EQ(picker.firstDayOfWeek, 6);
  // Removing the setting does not reset a picker that has already read it. The instance keeps its
  // first day, whereas the type operations fall back to Monday when nothing is stored.
  ASSERT_TRUE(shared().remove("FirstDayOfWeekSetting").ok);
  picker.refreshWeek(true);
  EXPECT_EQ(picker.firstDayOfWeek, 6);
  EXPECT_EQ(picker.dayShift, 1);
  EXPECT_EQ(picker.selectedWeek, 19730LL);
}

TEST_F(MyDatePickerTest, StandardSettingIsMirroredIntoTheSharedSuite) {
  MyDatePicker picker;
  picker.date = at(2024, 1, 3);
  picker.refreshWeek(false);
  // With nothing in the standard defaults there is nothing to copy, and the refresh must not store
  // a default in the shared suite.
  EXPECT_FALSE(shared().hasValue("FirstDayOfWeekSetting"));

  ASSERT_TRUE(standard().set("FirstDayOfWeekSetting", 2).ok);
  picker.refreshWeek(false);
  EXPECT_EQ(picker.firstDayOfWeek, 2);
  EXPECT_EQ(shared().integer("FirstDayOfWeekSetting"), 2);
}

TEST_F(MyDatePickerTest, OutOfRangeSettingIsIgnored) {
  // Offsets index the 21 meal texts of a week: a setting outside 0–6 must not
  // make them negative or larger than 6.
  for (const long long bad : {-3LL, 7LL, 1000LL}) {
    // Both stores get the bad value because the instance and the type operations read different
    // ones. Taken as it stands, 1000 would give a shift of (7 - 1000) % 7 = -6 in C++.
    ASSERT_TRUE(shared().set("FirstDayOfWeekSetting", bad).ok);
    ASSERT_TRUE(standard().set("FirstDayOfWeekSetting", bad).ok);
    // A new picker for each value, since a picker keeps the last first day it accepted. Only a new
    // one shows the fall back to the initial 0.
    MyDatePicker picker;
    picker.date = at(2024, 1, 7);
    picker.refreshWeek(true);
    EXPECT_EQ(picker.firstDayOfWeek, 0);
    EXPECT_EQ(picker.doa, 6);
    EXPECT_EQ(MyDatePicker::dayOffset(picker.date), 6);
    EXPECT_EQ(MyDatePicker::weekKey(picker.date), 19723);
  }
}

TEST_F(MyDatePickerTest, ObserversHearBeforeEachChangeButNotOfDoa) {
  MyDatePicker picker;
  std::vector<long long> seenWeeks;
  // The lambda reads the picker when it is called, so each entry is the week key as it stood at
  // that notification. The first entry comes from assigning the date, before any refresh.
  picker.addWillChangeObserver([&] { seenWeeks.push_back(picker.selectedWeek); });
  picker.date = at(2024, 1, 3);
  EXPECT_EQ(seenWeeks.size(), 1u);
  picker.refreshWeek(true);
  EXPECT_GT(seenWeeks.size(), 1u);
  EXPECT_EQ(seenWeeks.front(), 0);  // told before the change, old value still there
}

TEST_F(MyDatePickerTest, LocalizedLooksUpTheLanguageOfALocale) {
  EXPECT_EQ(MyDatePicker::localized("january"), "January");
  // A locale with a region finds the texts of its language. Without a locale the fixture's
  // LANGUAGE decides, and an unknown key comes back unchanged.
  EXPECT_EQ(MyDatePicker::localized("january", "nl_NL"), "januari");
  EXPECT_EQ(MyDatePicker::localized("march", "nl"), "maart");
  EXPECT_EQ(MyDatePicker::localized("no such key", "nl"), "no such key");
}

}  // namespace
}  // namespace mensaro::calendar
