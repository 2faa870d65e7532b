// Readers of the four week-keyed files: "weekplanner.csv", "snacks.csv",
// "snackdetails.csv" and "dailyNotes.csv".

#include "store/field_codec.h"
#include "store/meal_plan.h"
#include "store/readers.h"

#include <array>

namespace mensaro::store {
namespace {

constexpr std::size_t kMealsPerWeek = 21;
constexpr std::size_t kNotesPerWeek = 7;

std::optional<long long> recordKey(std::string_view record) {
  std::size_t sep = record.find(kFieldSeparator);
  return parseStrictInteger(record.substr(0, sep));
}

// `count` decoded texts taken from fields[first...], missing ones empty.
TextList textsFrom(const std::string_view* fields, std::size_t available, std::size_t first,
                   std::size_t count) {
  TextList texts(count);
  for (std::size_t i = 0; i < count && first + i < available; ++i) {
    texts[i] = decodeField(fields[first + i]);
  }
  return texts;
}

bool storeDailyNotesRecord(MealPlan& plan, std::string_view record) {
  if (!hasFieldSeparator(record)) return false;
  auto key = recordKey(record);
  if (!key) return false;
  std::array<std::string_view, 1 + kNotesPerWeek> fields;
  std::size_t n = splitFirstFields(record, fields.data(), fields.size());
  plan.dailyNotes.insert_or_assign(plan.dailyNotes.end(), *key,
                                   textsFrom(fields.data(), n, 1, kNotesPerWeek));
  return true;
}

// Pass 1 stores every record whose field 0 is a key. The first line holding
// ";" whose field 0 is no key shows that a raw line break split a record; the
// repair pass then reads the file again from the start, appending every such
// line (after a line feed) to the record before it. Lines without ";" are
// skipped by both passes. Records are stored as soon as they are complete,
// so the repair pass holds one record at a time.
template <typename StoreRecord>
Status readWeekKeyed(LineSource& lines, StoreRecord&& storeRecord) {
  std::string_view line;
  bool needsRepair = false;
  while (lines.next(line)) {
    if (!hasFieldSeparator(line)) continue;
    if (!recordKey(line)) {
      needsRepair = true;
      break;
    }
    storeRecord(line);
  }
  if (!needsRepair) return lines.status();

  lines.rewind();
  if (!lines.status().ok) return lines.status();
  std::string current;
  while (lines.next(line)) {
    if (!hasFieldSeparator(line)) continue;
    if (recordKey(line)) {
      storeRecord(current);  // the empty first record is skipped (no ";")
      current.assign(line);
    } else {
      current.push_back('\n');
      current.append(line);
    }
  }
  storeRecord(current);
  return lines.status();
}

}  // namespace

bool storeWeekPlannerRecord(MealPlan& plan, std::string_view record) {
  if (!hasFieldSeparator(record)) return false;
  auto key = recordKey(record);
  if (!key) return false;
  std::array<std::string_view, 1 + 2 * kMealsPerWeek> fields;
  std::size_t n = splitFirstFields(record, fields.data(), fields.size());
  // Weeks are saved in ascending order: the end is the hint.
  plan.mealPlan.insert_or_assign(plan.mealPlan.end(), *key,
                                 textsFrom(fields.data(), n, 1, kMealsPerWeek));
  plan.detailPlan.insert_or_assign(plan.detailPlan.end(), *key,
                                   textsFrom(fields.data(), n, 1 + kMealsPerWeek, kMealsPerWeek));
  return true;
}

bool storeSnackRecord(SnackPlan& snacks, std::string_view record) {
  if (!hasFieldSeparator(record)) return false;
  auto key = recordKey(record);
  if (!key) return false;
  SnackWeek week;
  // Pairs from field 1 on: snack key, then its text (empty when the record
  // ends after the key); a later pair with the same key wins.
  std::string_view rest = record.substr(record.find(kFieldSeparator) + 1);
  for (;;) {
    std::size_t sep = rest.find(kFieldSeparator);
    std::string snackKey = decodeField(rest.substr(0, sep));
    if (sep == std::string_view::npos) {
      week.insert_or_assign(week.end(), std::move(snackKey), std::string());
      break;
    }
    rest.remove_prefix(sep + 1);
    std::size_t sep2 = rest.find(kFieldSeparator);
    week.insert_or_assign(week.end(), std::move(snackKey), decodeField(rest.substr(0, sep2)));
    if (sep2 == std::string_view::npos) break;
    rest.remove_prefix(sep2 + 1);
  }
  snacks.insert_or_assign(snacks.end(), *key, std::move(week));
  return true;
}

Status readWeekPlanner(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.mealPlan.clear();
  plan.detailPlan.clear();
  return readWeekKeyed(lines, [&](std::string_view r) { storeWeekPlannerRecord(plan, r); });
}

Status readSnacks(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.snackPlan.clear();
  return readWeekKeyed(lines, [&](std::string_view r) { storeSnackRecord(plan.snackPlan, r); });
}

Status readSnackDetails(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.snackPlanDetail.clear();
  return readWeekKeyed(lines,
                       [&](std::string_view r) { storeSnackRecord(plan.snackPlanDetail, r); });
}

Status readDailyNotes(MealPlan& plan, LineSource& lines) {
  if (!lines.status().ok) return lines.status();
  plan.dailyNotes.clear();
  return readWeekKeyed(lines, [&](std::string_view r) { storeDailyNotesRecord(plan, r); });
}

}  // namespace mensaro::store
