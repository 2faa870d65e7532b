#pragma once
// A household plan for day-widget tests, written as the extension's own plan
// files. Every meal and snack is named after its calendar day (epoch day), so
// an entry shows at a glance whether week key and day offset were right:
// breakfast "B19725", lunch "L19725", dinner "D19725"; snacks of slot -1
// "S19725", of slot 0 "first19725" (order 2) and "second19725" (order 10).

#include "calendar/my_date_picker.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace mensaro::testing {

// Writes weekplanner.csv and snacks.csv for the weeks `fromWeek` … `toWeek`
// (week keys, 7 apart) of a user whose week starts `shift` days before Monday.
// `edit` may change the records before they are written.
struct PlanFiles {
  std::map<long long, std::vector<std::string>> meals;    // 21 meals + 21 details
  std::map<long long, std::map<std::string, std::string>> snacks;

  void fillWeeks(long long fromWeek, long long toWeek, int shift) {
    for (long long week = fromWeek; week <= toWeek; week += 7) {
      std::vector<std::string> texts(42);
      for (int doa = 0; doa < 7; ++doa) {
        const std::string day = std::to_string(week - shift + doa);
        texts[doa * 3] = "B" + day;
        texts[doa * 3 + 1] = "L" + day;
        texts[doa * 3 + 2] = "D" + day;
        const std::string d = std::to_string(doa + 1);
        snacks[week][d + ".-1.0"] = "S" + day;
        snacks[week][d + ".0.10"] = "second" + day;
        snacks[week][d + ".0.2"] = "first" + day;
      }
      meals[week] = texts;
    }
  }

  void write(const std::string& bundleId) const {
    const auto documents = foundation::paths::documentsDirectory(bundleId);
    std::ofstream plan(documents / "weekplanner.csv", std::ios::trunc);
    for (const auto& [week, texts] : meals) {
      plan << "\n" << week;
      for (const auto& t : texts) plan << ";" << t;
    }
    std::ofstream snackFile(documents / "snacks.csv", std::ios::trunc);
    for (const auto& [week, map] : snacks) {
      snackFile << "\n" << week;
      for (const auto& [key, text] : map) snackFile << ";" << key << ";" << text;
    }
  }
};

// A temporary root in Amsterdam time, resources from the build, and a
// ManualDispatcher starting Wednesday 3 January 2024, 11:00 local.
class WidgetTestEnvironment {
 public:
  WidgetTestEnvironment() { ::tzset(); }
  ~WidgetTestEnvironment() { ::tzset(); }

  static foundation::UserDefaults shared() {
    return foundation::UserDefaults::suite(foundation::kAppGroup);
  }

  TempDir home;

 private:
  ScopedEnv homeEnv_{"MENSARO_HOME", home.path().c_str()};
  ScopedEnv resources_{"MENSARO_RESOURCES", MENSARO_RESOURCE_DIR};
  ScopedEnv language_{"LANGUAGE", "en"};
  ScopedEnv tz_{"TZ", "Europe/Amsterdam"};
};

}  // namespace mensaro::testing
