/*
 * Checks calendar arithmetic, date parsing and RFC 3339 formatting against a real time zone with
 * daylight saving. The fixture switches the process to Europe/Amsterdam, and the expected texts
 * carry that zone's offset, +01:00 in winter and +02:00 in summer. Most inputs go through
 * parseDateArgument and most results through formatRfc3339, so a fault in either shows up in many
 * tests at once. The zone is process-wide state: after a change of TZ, tzset() has to run before
 * local times are computed.
 */
#include "platform/foundation/calendar.h"

#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>

namespace mensaro::foundation {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The calendar under a fixed zone; the process's zone is restored afterwards.
class CalendarTest : public ::testing::Test {
 protected:
  // Members are constructed before SetUp runs, so TZ already names Amsterdam when tzset() reads
  // it.
  void SetUp() override { ::tzset(); }
  // The order matters: reset() puts the old TZ back, and only then can tzset() pick it up. The
  // other way round, the C library would stay on Amsterdam time for later tests.
  void TearDown() override {
    tz_.reset();
    ::tzset();
  }
  // Held in an optional so that TearDown can end it before the fixture itself is destroyed.
  std::optional<testing::ScopedEnv> tz_{std::in_place, "TZ", "Europe/Amsterdam"};
  Calendar cal = Calendar::current();
};

// Takes text with any offset, not just "Z". A text that does not parse is recorded as a failure
// and gives the epoch, since ASSERT macros cannot be used in a function that returns a value.
Time utc(const char* rfc3339) {
  auto t = parseDateArgument(rfc3339);
  EXPECT_TRUE(t) << rfc3339;
  return t.value_or(Time{});
}

TEST_F(CalendarTest, ComponentsAndWeekdayInLocalTime) {
  DateComponents c = cal.components(utc("2024-01-03T10:00:00Z"));
  EXPECT_EQ(c.year, 2024);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 3);
  EXPECT_EQ(c.hour, 11);  // CET
  EXPECT_EQ(c.minute, 0);
  // Weekdays count from Sunday as 1, which makes Wednesday 4. The next check is Saturday 23:30 in
  // UTC but 00:30 on Sunday in Amsterdam.
  EXPECT_EQ(c.weekday, 4);  // Wednesday
  EXPECT_EQ(cal.weekday(utc("2024-01-06T23:30:00Z")), 1);  // already Sunday here
  EXPECT_EQ(cal.components(utc("2024-07-01T10:00:00Z")).hour, 12);  // CEST
}

TEST_F(CalendarTest, DaySteps_KeepTheTimeOfDayAcrossBothDaylightSavingChanges) {
  struct Case {
    const char* from;
    int days;
    const char* to;
    long long elapsedHours;
  };
  // 2024: summer time starts 31 March 02:00, ends 27 October 03:00.
  const Case cases[] = {
      {"2024-03-30T10:00:00+01:00", 1, "2024-03-31T10:00:00+02:00", 23},
      {"2024-03-31T10:00:00+02:00", -1, "2024-03-30T10:00:00+01:00", -23},
      {"2024-03-30T00:00:00+01:00", 1, "2024-03-31T00:00:00+01:00", 24},
      {"2024-03-25T08:15:30+01:00", 7, "2024-04-01T08:15:30+02:00", 167},
      {"2024-10-26T10:00:00+02:00", 1, "2024-10-27T10:00:00+01:00", 25},
      {"2024-10-27T23:00:00+01:00", -1, "2024-10-26T23:00:00+02:00", -25},
      {"2024-10-20T21:00:00+02:00", 14, "2024-11-03T21:00:00+01:00", 337},
      {"2024-01-31T12:00:00+01:00", 30, "2024-03-01T12:00:00+01:00", 720},
      {"2024-12-31T18:00:00+01:00", 1, "2025-01-01T18:00:00+01:00", 24},
  };
  // The elapsed hours show that a day step is not a fixed 24 hours. Seven days over the March
  // change are 7 * 24 - 1 = 167 hours, and fourteen over the October change are 14 * 24 + 1 = 337.
  // Midnight to midnight on 30 March is still 24, because the clock moves only at 02:00 on the
  // 31st.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const Time from = utc(c.from);
    const Time to = cal.addingDays(from, c.days);
    EXPECT_EQ(formatRfc3339(to), c.to);
    EXPECT_EQ(std::chrono::duration_cast<hours>(to - from).count(), c.elapsedHours);
    // Stepping back gives the exact starting instant. This holds for these rows because none
    // starts or lands in a skipped or repeated hour.
    EXPECT_EQ(cal.addingDays(to, -c.days), from);
  }
  // Sub-second parts are kept.
  const Time precise = utc("2024-03-30T10:00:00.250+01:00");
  EXPECT_EQ(cal.addingDays(precise, 1) - utc("2024-03-31T10:00:00+02:00"),
            std::chrono::milliseconds(250));
}

TEST_F(CalendarTest, HourAndSecondStepsAreElapsedTime) {
  // One elapsed hour after 01:30 is 03:30 on the clock, as 02:00 to 03:00 does not exist that day.
  // Going back 5400 seconds, an hour and a half, stays before the change and lands on midnight.
  const Time before = utc("2024-03-31T01:30:00+01:00");
  EXPECT_EQ(formatRfc3339(cal.addingHours(before, 1)), "2024-03-31T03:30:00+02:00");
  EXPECT_EQ(formatRfc3339(cal.addingSeconds(before, -5400)), "2024-03-31T00:00:00+01:00");
}

TEST_F(CalendarTest, DatesStartsOfDayAndSameDay) {
  EXPECT_EQ(formatRfc3339(cal.date(2024, 1, 3, 10)), "2024-01-03T10:00:00+01:00");
  EXPECT_EQ(formatRfc3339(cal.date(2024, 2, 30)), "2024-03-01T00:00:00+01:00");  // normalised
  // Inside the spring-forward gap the time moves forward.
  EXPECT_EQ(formatRfc3339(cal.date(2024, 3, 31, 2, 30)), "2024-03-31T03:30:00+02:00");
  // The evening is at +01:00 but its day began at +02:00. Taking 22 hours off would give 01:00
  // summer time, so the start of day has to be worked out with the offset valid at midnight.
  const Time evening = utc("2024-10-27T22:00:00+01:00");
  EXPECT_EQ(formatRfc3339(cal.startOfDay(evening)), "2024-10-27T00:00:00+02:00");
  EXPECT_TRUE(cal.isSameDay(evening, utc("2024-10-27T00:00:00+02:00")));
  EXPECT_FALSE(cal.isSameDay(evening, utc("2024-10-28T00:00:00+01:00")));
  // Same day and month, but another year.
  EXPECT_FALSE(cal.isSameDay(evening, utc("2023-10-27T12:00:00+02:00")));
}

TEST_F(CalendarTest, ParsesCommandLineDates) {
  struct Case {
    const char* text;
    const char* local;  // nullptr: rejected
  };
  // A bare date means local midnight, with the offset of its season. A time needs seconds and an
  // offset: 10:00 at -05:30 is 15:30 UTC and so 16:30 here. The .999 row shows that formatting
  // cuts the fraction off and does not round up.
  const Case cases[] = {
      {"2024-01-03", "2024-01-03T00:00:00+01:00"},
      {"2024-07-03", "2024-07-03T00:00:00+02:00"},
      {"2024-02-29", "2024-02-29T00:00:00+01:00"},
      {"2024-01-03T10:00:00Z", "2024-01-03T11:00:00+01:00"},
      {"2024-01-03t10:00:00z", "2024-01-03T11:00:00+01:00"},
      {"2024-01-03 10:00:00-05:30", "2024-01-03T16:30:00+01:00"},
      {"2024-01-03T10:00:00.999+01:00", "2024-01-03T10:00:00+01:00"},
      {"2023-02-29", nullptr},
      {"2024-13-01", nullptr},
      {"2024-00-10", nullptr},
      {"2024-1-3", nullptr},
      {"2024-01-03T10:00:00", nullptr},  // no offset
      {"2024-01-03T24:00:00Z", nullptr},
      {"2024-01-03T10:00Z", nullptr},
      {"2024-01-03T10:00:00+0100", nullptr},
      {"2024-01-03T10:00:00.Z", nullptr},
      {"2024-01-03x", nullptr},
      {"tomorrow", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = parseDateArgument(c.text);
    if (!c.local) {
      EXPECT_FALSE(t.has_value());
    } else {
      // Fatal, because the next line dereferences the result.
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(formatRfc3339(*t), c.local);
    }
  }
}

TEST_F(CalendarTest, FormatsOtherZonesWithTheirOffsets) {
  const Time t = utc("2024-01-03T10:00:00Z");
  struct Case {
    const char* zone;
    const char* text;
  };
  for (Case c : {Case{"UTC", "2024-01-03T10:00:00+00:00"},
                 Case{"America/St_Johns", "2024-01-03T06:30:00-03:30"},
                 Case{"Asia/Kathmandu", "2024-01-03T15:45:00+05:45"}}) {
    // Overrides the fixture's zone for one round of the loop. The instant stays the same and only
    // its text changes: 10:00 UTC less 3:30 is 06:30 in St John's.
    testing::ScopedEnv zone("TZ", c.zone);
    ::tzset();
    EXPECT_EQ(formatRfc3339(t), c.text);
  }
}

}  // namespace
}  // namespace mensaro::foundation
