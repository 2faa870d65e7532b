/*
 * Converts between points in time and local calendar fields, using localtime_r one way and mktime
 * the other. Day arithmetic goes through the fields and so follows the local calendar, while hours
 * and seconds are added as elapsed time. Formatting writes local time with its offset. Parsing
 * takes a bare date in the local zone, but computes a full date-time in UTC from the offset in the
 * text.
 */
#include "platform/foundation/calendar.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace mensaro::foundation {
namespace {

using std::chrono::seconds;

// Whole seconds (floored) and the rest.
std::time_t wholeSeconds(Time t) {
  // Flooring also works before 1970: -0.25 s gives -1 here and 0.75 s from subSecond(), so the
  // rest is never negative.
  return static_cast<std::time_t>(
      std::chrono::floor<seconds>(t.time_since_epoch()).count());
}

dispatch::Duration subSecond(Time t) {
  auto since = t.time_since_epoch();
  return since - std::chrono::floor<seconds>(since);
}

std::tm localFields(Time t) {
  std::time_t s = wholeSeconds(t);
  std::tm fields{};
  ::tzset();  // localtime_r alone may keep a zone that TZ no longer names
  localtime_r(&s, &fields);
  return fields;
}

Time fromTimeT(std::time_t s) { return Time(seconds(s)); }

// mktime of the fields with the zone deciding whether daylight saving applies.
Time localTime(std::tm fields) {
  // Fields read in winter and moved into summer would otherwise keep the winter flag and come out
  // an hour off.
  fields.tm_isdst = -1;
  return fromTimeT(std::mktime(&fields));
}

// Reads exactly `digits` decimal digits at `pos`.
bool readNumber(const std::string& text, size_t& pos, size_t digits, int& value) {
  // The length is checked first so the loop stays inside the text. pos moves only on success.
  if (pos + digits > text.size()) return false;
  for (size_t i = pos; i < pos + digits; ++i) {
    // Needed because from_chars alone accepts a minus sign and may stop before all the digits are
    // used.
    if (text[i] < '0' || text[i] > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + digits, value);
  if (ec != std::errc()) return false;
  pos += digits;
  return true;
}

bool expect(const std::string& text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// A calendar day of years 1 to 9999 that a Time can hold (nanoseconds since
// 1970 reach from 1677 to 2262); a day beyond would overflow the arithmetic.
bool validDay(int year, int month, int day) {
  using namespace std::chrono;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  // Rejects days the month does not have, such as 29 February 2023.
  if (!ymd.ok()) return false;
  // A day's margin on both sides leaves room for any time-zone offset.
  const sys_days first = floor<days>(Time::min()) + days(2);
  const sys_days last = floor<days>(Time::max()) - days(2);
  const sys_days value{ymd};
  return value >= first && value <= last;
}

}  // namespace

Calendar Calendar::current() { return Calendar(); }

DateComponents Calendar::components(Time t) const {
  std::tm f = localFields(t);
  // std::tm counts years from 1900 and months and weekdays from 0, so the weekday here runs from 1
  // for Sunday to 7 for Saturday.
  return DateComponents{f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                        f.tm_min,         f.tm_sec,     f.tm_wday + 1};
}

// Fields out of range roll over in mktime: day 32 of January becomes 1 February.
Time Calendar::date(int year, int month, int day, int hour, int minute, int second) const {
  std::tm f{};
  f.tm_year = year - 1900;
  f.tm_mon = month - 1;
  f.tm_mday = day;
  f.tm_hour = hour;
  f.tm_min = minute;
  f.tm_sec = second;
  return localTime(f);
}

Time Calendar::addingDays(Time t, int days) const {
  // Skips the round trip through mktime, which could pick the other of two equal local times when
  // clocks go back.
  if (days == 0) return t;
  std::tm f = localFields(t);
  // 31 January plus one is day 32, which mktime turns into 1 February. The wall-clock time is kept
  // where it exists, so a day across a clock change can last 23 or 25 hours. The fraction is added
  // back because std::tm has none.
  f.tm_mday += days;
  return localTime(f) + subSecond(t);
}

Time Calendar::addingHours(Time t, long long hours) const {
  // Elapsed hours: 24 of them across a clock change land on a different wall-clock time, unlike
  // addingDays(t, 1).
  return t + std::chrono::hours(hours);
}

Time Calendar::addingSeconds(Time t, long long secs) const { return t + seconds(secs); }

Time Calendar::startOfDay(Time t) const {
  std::tm f = localFields(t);
  return date(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
}

bool Calendar::isSameDay(Time a, Time b) const {
  std::tm fa = localFields(a);
  std::tm fb = localFields(b);
  // Compares local dates, so two moments a minute apart across midnight are different days.
  return fa.tm_year == fb.tm_year && fa.tm_mon == fb.tm_mon && fa.tm_mday == fb.tm_mday;
}

std::string formatRfc3339(Time t) {
  std::tm f = localFields(t);
  long offset = f.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is split off first, as division would otherwise give negative parts. An offset of
  // -12600 s becomes '-', 12600 / 3600 = 3 and 1800 / 60 = 30, written "-03:30".
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", f.tm_year + 1900,
                f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, sign, offset / 3600,
                (offset % 3600) / 60);
  return text;
}

std::optional<Time> parseDateArgument(const std::string& text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  if (!readNumber(text, pos, 4, year) || !expect(text, pos, '-') ||
      !readNumber(text, pos, 2, month) || !expect(text, pos, '-') ||
      !readNumber(text, pos, 2, day) || !validDay(year, month, day)) {
    return std::nullopt;
  }
  if (pos == text.size()) return Calendar::current().date(year, month, day);

  if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
  ++pos;
  int hour = 0, minute = 0, second = 0;
  // Second 60 is let through for leap seconds and rolls over in the sum below: 23:59:60Z becomes
  // 00:00:00Z of the next day.
  if (!readNumber(text, pos, 2, hour) || !expect(text, pos, ':') ||
      !readNumber(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !readNumber(text, pos, 2, second) || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  dispatch::Duration fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    long long nanos = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the ninth are read but dropped, which keeps nanos below one second and free
      // of overflow.
      if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales short fractions to nanoseconds: ".25" leaves 25 after two digits, and seven more
    // zeros make 250000000.
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
    fraction = std::chrono::nanoseconds(nanos);
  }
  long offsetSeconds = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!readNumber(text, pos, 2, oh) || !expect(text, pos, ':') || !readNumber(text, pos, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offsetSeconds = sign * (oh * 3600L + om * 60L);
  } else {
    // A time without "Z" or an offset is refused, not taken as local.
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const auto days = std::chrono::sys_days(std::chrono::year_month_day(
      std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)));
  // The offset is subtracted to reach UTC: 12:00:00+02:00 is 10:00:00Z. The margin in validDay()
  // keeps this sum within the range of Time.
  return Time(days.time_since_epoch()) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         seconds(second) - seconds(offsetSeconds) + fraction;
}

}  // namespace mensaro::foundation
