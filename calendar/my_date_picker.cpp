/*
 * Works out the displayed week around a date when the week may start on any day, and turns dates
 * into numeric week keys. refreshWeek turns the stored first day into a shift against a
 * Monday-first week and derives the day numbers, names, month title and selected week from it and
 * the date. weekKey and dayOffset repeat that arithmetic without an instance, reading the standard
 * defaults at each call. Construction leaves placeholders, so refreshWeek has to run before the
 * week is shown and again after the date changes.
 */
#include "calendar/my_date_picker.h"

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

#include <optional>

namespace mensaro::calendar {

const std::array<std::string, 12> MyDatePicker::months = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
// Index 0 is Monday in both weekday tables; the shift arithmetic relies on that order.
const std::array<std::string, 7> MyDatePicker::shortWeekdays = {"Mon", "Tue", "Wed", "Thu",
                                                                "Fri", "Sat", "Sun"};
const std::array<std::string, 7> MyDatePicker::longWeekdays = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

namespace {

std::vector<std::string> toVector(const std::array<std::string, 7>& a) {
  return {a.begin(), a.end()};
}

// The stored first day of the week, when there is one. A value outside 0–6
// (no writer of ours produces one) counts as no setting, so every offset
// derived from it stays inside 0–6.
std::optional<int> storedFirstDay(const foundation::UserDefaults& defaults) {
  const auto value = defaults.integer(MyDatePicker::kFirstDayOfWeekSettingKey);
  if (!value || *value < 0 || *value > 6) return std::nullopt;
  return static_cast<int>(*value);
}

// Columns by which Monday moves right: first day 6 (Sunday) gives 1, first day 1 (Tuesday) gives
// 6. The % 7 turns 7 into 0 for Monday.
int shiftFor(int firstDay) { return (7 - firstDay) % 7; }

// Shift of the type operations: from the standard defaults, 0 without a setting.
int standardShift() {
  const auto f = storedFirstDay(foundation::UserDefaults::standard());
  return f ? shiftFor(*f) : 0;
}

bool isLeapYear(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

MyDatePicker::MyDatePicker()
    : month(*this, ""),
      monthString(*this, ""),
      daysTexts(*this, toVector(shortWeekdays)),
      daysOfWeekStrings(*this, toVector(longWeekdays)),
      days(*this, {"0", "1", "2", "3", "4", "5", "6", "7"}),
      date(*this, dispatch::now()),
      selectedWeek(*this, 0),
      firstDayOfWeek(*this, 0),
      dayShift(*this, 0) {}

// Without a valid stored setting the previous first day and shift stay. An unshared refresh also
// copies the setting to the app group, where a shared one reads it.
void MyDatePicker::refreshWeek(bool shared) {
  const auto calendar = foundation::Calendar::current();
  const auto defaults = shared ? foundation::UserDefaults::suite(foundation::kAppGroup)
                               : foundation::UserDefaults::standard();
  if (const auto f = storedFirstDay(defaults)) {
    firstDayOfWeek = *f;
    dayShift = shiftFor(*f);
    if (!shared) {
      foundation::UserDefaults::suite(foundation::kAppGroup)
          .set(kFirstDayOfWeekSettingKey, static_cast<long long>(*f));
    }
  }

  const Time d = date;
  const int o = calendar.weekday(d) + 5;
  // The date's column in the displayed week. o % 7 is 0 on Monday and 6 on Sunday, so a Sunday in
  // a Sunday-first week gets (6 + 1) % 7 = 0.
  doa = (o + dayShift.get()) % 7;
  const Time first = calendar.addingDays(d, -doa);

  const Time monday = calendar.addingDays(d, -(o % 7));
  long long week = epochDay(monday);
  const Time sunday = calendar.addingDays(monday, 6);
  // The key is the Monday inside the displayed week. In a Sunday-first week, Sunday plus shift 1
  // passes the Monday-based week's end, so it takes the following Monday.
  if (calendar.addingDays(d, dayShift.get()) > sunday) week += 7;
  selectedWeek = week;

  std::vector<std::string> numbers;
  numbers.reserve(7);
  for (int i = 0; i < 7; ++i) {
    numbers.push_back(std::to_string(calendar.components(calendar.addingDays(first, i)).day));
  }
  days = std::move(numbers);

  const std::string startKey = months[calendar.components(first).month - 1];
  const std::string endKey = months[calendar.components(calendar.addingDays(first, 6)).month - 1];
  month = startKey;
  monthString = endKey == startKey ? localized(startKey)
                                   : localized(startKey) + " / " + localized(endKey);

  if (dayShift.get() == 0) {
    daysTexts = toVector(shortWeekdays);
    daysOfWeekStrings = toVector(longWeekdays);
  } else {
    std::vector<std::string> shortKeys(7), longKeys(7);
    for (int j = 0; j < 7; ++j) {
      // Undoes the shift: with shift 1, column 0 takes index 6 (Sun) and column 1 index 0 (Mon).
      // The + 7 keeps the operand of % from going negative.
      const int k = (j - dayShift.get() + 7) % 7;
      shortKeys[j] = shortWeekdays[k];
      longKeys[j] = longWeekdays[k];
    }
    daysTexts = std::move(shortKeys);
    daysOfWeekStrings = std::move(longKeys);
  }
}

// Days since 1 January 1970, negative before it; the time of day has no effect.
long long MyDatePicker::epochDay(Time of) {
  const auto c = foundation::Calendar::current().components(of);
  const long long y = c.year, m = c.month, day = c.day;
  long long n = 365 * y;
  if (y >= 0) {
    n += (y + 399) / 400 + (y + 3) / 4 - (y + 99) / 100;
  } else {
    const long long p = -y;
    n -= p / 400 + p / 4 - p / 100;
  }
  // Days before the month as if February had 30: March gives 739 / 12 = 61, which the correction
  // below makes 60 in a leap year and 59 otherwise.
  n += (367 * m - 362) / 12;
  n += day - 1;
  if (m > 2) {
    n -= 1;
    if (!isLeapYear(y)) n -= 1;
  }
  return n - 719528;
}

// Same rule as selectedWeek in refreshWeek; the two must change together. Sunday 4 January 1970
// gives -3 with Monday first and 4 with Sunday first.
long long MyDatePicker::weekKey(Time of) {
  const auto calendar = foundation::Calendar::current();
  const int o = calendar.weekday(of) + 5;
  const Time monday = calendar.addingDays(of, -(o % 7));
  long long key = epochDay(monday);
  const Time sunday = calendar.addingDays(monday, 6);
  if (calendar.addingDays(of, standardShift()) > sunday) key += 7;
  return key;
}

int MyDatePicker::dayOffset(Time of) {
  return (foundation::Calendar::current().weekday(of) + 5 + standardShift()) % 7;
}

int MyDatePicker::mondayOffset(Time of) {
  return (foundation::Calendar::current().weekday(of) + 5) % 7;
}

std::string MyDatePicker::localized(const std::string& key, const std::string& locale) {
  // "nl_NL", "en-GB" -> the language part.
  const std::string language = locale.substr(0, locale.find_first_of("_-."));
  return foundation::Bundle::main().localizedString(key, language);
}

}  // namespace mensaro::calendar
