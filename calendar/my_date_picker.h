#pragma once
// MyDatePicker: the week model. Given a date and the user's first day of the
// week ("FirstDayOfWeekSetting"), it works out the week key under which the
// plan stores that date's week (the epoch day of the one Monday inside the
// user's seven-day week), the date's offset inside the user's week, and the
// texts of a week header (day-of-month numbers, weekday keys in the user's
// order, the month label).
//
// An instance is a reference type with observable fields; setting `date`
// recomputes nothing until the owner calls refreshWeek(). It belongs to one
// thread at a time (the day widget makes one per request). The type operations
// (epochDay, weekKey, dayOffset, mondayOffset) touch no instance and may be
// called from any thread; they read the current calendar and, for the user's
// week, the process's standard defaults.

#include "calendar/observable.h"
#include "platform/foundation/calendar.h"

#include <array>
#include <string>
#include <vector>

namespace mensaro::calendar {

using Time = foundation::Time;

class MyDatePicker : public ObservableObject {
 public:
  MyDatePicker();

  // Fields, in the order the week model declares them.
  Published<std::string> month;                     // "january" … of the week's first day
  Published<std::string> monthString;               // localized; two months joined by " / "
  Published<std::vector<std::string>> daysTexts;    // "Mon" … in the user's order
  Published<std::vector<std::string>> daysOfWeekStrings;  // "monday" … in the user's order
  Published<std::vector<std::string>> days;         // day-of-month numbers of the week
  Published<Time> date;                             // the date described
  static const std::array<std::string, 12> months;  // "january" … "december"
  int doa = 0;                                      // offset 0–6 of date in the user's week
  Published<long long> selectedWeek;                // week key of date
  Published<int> firstDayOfWeek;                    // 0 Monday … 6 Sunday
  Published<int> dayShift;                          // (7 − firstDayOfWeek) remainder 7

  // Recomputes every field from `date`. `shared` reads the setting from the
  // app group's suite; otherwise from the standard defaults, mirrored into the
  // shared suite.
  void refreshWeek(bool shared);

  // Days from 1 January 1970 to the date's calendar day (current calendar).
  static long long epochDay(Time of);
  // Week key of a date, with the setting of the standard defaults.
  static long long weekKey(Time of);
  // Offset 0–6 of a date in the user's week, with the standard defaults' setting.
  static int dayOffset(Time of);
  // Offset 0–6 of a date in its Monday-based week.
  static int mondayOffset(Time of);

  // Text of a localization key from the app bundle's strings table; with a
  // locale ("nl", "nl_NL", "en-GB") the key is looked up for that language.
  static std::string localized(const std::string& key, const std::string& locale = "");

  // The Monday-first short and long weekday keys.
  static const std::array<std::string, 7> shortWeekdays;
  static const std::array<std::string, 7> longWeekdays;
  // The setting key, in both defaults suites.
  static constexpr const char* kFirstDayOfWeekSettingKey = "FirstDayOfWeekSetting";
};

}  // namespace mensaro::calendar
