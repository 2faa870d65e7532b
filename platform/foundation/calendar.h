#pragma once
// The current calendar: Gregorian in the process's local time zone (TZ),
// through the C library. Day steps keep the time of day and follow calendar
// days across daylight-saving changes; hour and second steps are plain
// elapsed time.

#include "platform/dispatch/dispatch.h"

#include <optional>
#include <string>

namespace mensaro::foundation {

using Time = dispatch::Time;

struct DateComponents {
  int year = 1970;
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 5;  // 1 Sunday, 2 Monday, ... 7 Saturday
};

class Calendar {
 public:
  static Calendar current();

  DateComponents components(Time t) const;
  int weekday(Time t) const { return components(t).weekday; }
  // The local time of the given fields (normalised like mktime). A time that
  // does not exist locally (inside a spring-forward gap) moves forward.
  Time date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
  // Same time of day, `days` calendar days later (earlier when negative).
  Time addingDays(Time t, int days) const;
  Time addingHours(Time t, long long hours) const;
  Time addingSeconds(Time t, long long seconds) const;
  Time startOfDay(Time t) const;
  bool isSameDay(Time a, Time b) const;
};

// RFC 3339 in local time with its offset, to the second: 2024-01-03T10:00:00+01:00.
std::string formatRfc3339(Time t);
// A command-line date: YYYY-MM-DD (local midnight of that day) or RFC 3339
// (with Z or an offset). None for anything else, and for days a Time cannot
// hold (before 1678 or after 2261).
std::optional<Time> parseDateArgument(const std::string& text);

}  // namespace mensaro::foundation
