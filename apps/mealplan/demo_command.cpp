// `mealplan demo [--force]`: loads the example household shipped in the
// resources (demo/household.json) so the widgets have something to show: the
// template's seven days fill the current and the next week from the first day
// of the user's week, each with its meals, extra dishes and snacks, and its
// shopping list replaces the list. Goes through the same load-edit-save
// session as the other commands, so backups, messages and the cloud backup
// follow. A plan that already holds meals, snacks or shopping rows is left
// alone unless --force is given.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/calendar.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace mensaro::mealplan {
namespace {

using nlohmann::json;

constexpr int kDemoDays = 14;
// The order fixes each meal's offset within a day, and the words are also the keys looked up in
// the example file.
constexpr const char* kMeals[] = {"breakfast", "lunch", "dinner"};
// These texts are both the keys under "snacks" in the example file and the middle part of the
// plan's snack keys, so changing one affects reading and writing alike. Index 0 stands for slot
// "-1".
constexpr const char* kSlots[] = {"-1", "0", "1", "2"};

struct DemoDay {
  std::string meals[3];
  std::string details[3];
  std::vector<std::string> snacks[4];  // slots -1 … 2
};

struct Demo {
  std::vector<DemoDay> days;
  store::Rows shopping;
};

// A missing key and a value that is not text both give an empty string.
std::string textAt(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Strict about the outer shape and lenient inside it: a file without a usable list of days throws,
// while odd meals, snacks or shopping rows are blanked or skipped.
Demo readDemo(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw CommandFailed("cannot read the example household " + file.string());
  const json doc = json::parse(in, nullptr, false);
  // The order of the tests matters, since indexing a const JSON object by a missing key is
  // undefined. An empty list is refused because runDemo takes a remainder by the number of days.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("days") || !doc["days"].is_array() ||
      doc["days"].empty()) {
    throw CommandFailed("the example household " + file.string() + " is malformed");
  }
  Demo demo;
  for (const json& d : doc["days"]) {
    if (!d.is_object()) throw CommandFailed("the example household " + file.string() + " is malformed");
    DemoDay day;
    // value() falls back only when the key is missing, so an entry of the wrong type still comes
    // through and is caught by the is_object tests below.
    const json details = d.value("details", json::object());
    const json snacks = d.value("snacks", json::object());
    for (int m = 0; m < 3; ++m) {
      day.meals[m] = textAt(d, kMeals[m]);
      if (details.is_object()) day.details[m] = textAt(details, kMeals[m]);
    }
    for (int s = 0; s < 4 && snacks.is_object(); ++s) {
      const auto it = snacks.find(kSlots[s]);
      if (it == snacks.end() || !it->is_array()) continue;
      for (const json& snack : *it) {
        if (snack.is_string() && !snack.get<std::string>().empty()) day.snacks[s].push_back(snack);
      }
    }
    demo.days.push_back(std::move(day));
  }
  for (const json& row : doc.value("shopping", json::array())) {
    if (!row.is_array() || row.empty() || !row[0].is_string()) continue;
    store::Row fields;
    // A field that is not text becomes an empty string instead of being dropped, so later fields
    // keep their column.
    for (const json& field : row) fields.push_back(field.is_string() ? field.get<std::string>() : "");
    demo.shopping.push_back(std::move(fields));
  }
  return demo;
}

// Meal lists may consist of empty strings, so a meal counts only if its text is not empty. For
// snacks one entry in a week is enough, and for shopping one row.
bool holdsPlan(const store::MealPlan& plan) {
  const bool anyMeal = std::any_of(plan.mealPlan.begin(), plan.mealPlan.end(), [](const auto& week) {
    return std::any_of(week.second.begin(), week.second.end(), [](const auto& t) { return !t.empty(); });
  });
  const bool anySnack = std::any_of(plan.snackPlan.begin(), plan.snackPlan.end(),
                                    [](const auto& week) { return !week.second.empty(); });
  return anyMeal || anySnack || !plan.shoppingList.empty();
}

void setDay(store::MealPlan& live, const DayAddress& at, const DemoDay& day) {
  store::TextList& meals = live.mealPlan[at.weekKey];
  store::TextList& details = live.detailPlan[at.weekKey];
  // A week has 7 × 3 = 21 cells. Taking the maximum pads a short list without cutting a longer
  // one.
  meals.resize(std::max<size_t>(meals.size(), 21));
  details.resize(std::max<size_t>(details.size(), 21));
  for (int m = 0; m < 3; ++m) {
    // Position 2 fills cells 6, 7 and 8. Empty template texts are written as well, so nothing of
    // the old day's meals or details remains.
    meals[static_cast<size_t>(at.position) * 3 + m] = day.meals[m];
    details[static_cast<size_t>(at.position) * 3 + m] = day.details[m];
  }
  store::SnackWeek& snacks = live.snackPlan[at.weekKey];
  for (int s = 0; s < 4; ++s) {
    // Keys count days from 1, so the first snack in slot "-1" at position 2 is "3.-1.0". The final
    // dot makes the prefix match a whole slot name.
    const std::string prefix = std::to_string(at.position + 1) + "." + kSlots[s] + ".";
    // Old entries go first: if the slot held three snacks and the template has one, indexes 1 and
    // 2 would otherwise survive.
    std::erase_if(snacks, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    for (size_t i = 0; i < day.snacks[s].size(); ++i) snacks[prefix + std::to_string(i)] = day.snacks[s][i];
  }
}

void runDemo(bool force) {
  // The example is read and checked before the session starts, so a malformed file fails without
  // touching the plan.
  const Demo demo = readDemo(foundation::Bundle::main().resourceDirectory() / "demo" / "household.json");
  const auto& calendar = foundation::Calendar::current();
  const auto today = calendar.startOfDay(dispatch::now());
  const int position = addressOfDate(today).position;
  // Stepping back by today's position reaches the first day of the week; at position 3 that is
  // three days ago.
  const auto firstDay = calendar.addingDays(today, -position);
  editAndSave([&](store::MealPlan& live) {
    // The test sits inside the session because the plan to be examined is handed over there, and
    // it throws before the first change to it.
    if (!force && holdsPlan(live)) {
      throw CommandFailed(
          "a plan exists already; `mealplan demo --force` writes the example over the current and "
          "next week and replaces the shopping list");
    }
    live.notifyWillChange();
    for (int i = 0; i < kDemoDays; ++i) {
      const auto date = calendar.addingDays(firstDay, i);
      // The address is worked out for each date, so the later days pick up their own week key. The
      // template repeats by remainder: with seven days, i = 9 uses day 2.
      setDay(live, addressOfDate(date), demo.days[static_cast<size_t>(i) % demo.days.size()]);
    }
    live.shoppingList.clear();
    for (const store::Row& row : demo.shopping) {
      store::Row item = row;
      // Padding to four columns guarantees that items 0 and 1 exist below; longer rows keep their
      // extra columns.
      item.resize(std::max<size_t>(item.size(), 4));
      // A row with a section maps its first column to that section, and the section is appended
      // only if the list lacks it, which keeps existing order and avoids duplicates. If two rows
      // share a first column, the later mapping wins.
      if (item.size() >= 2 && !item[1].empty()) {
        live.sectionMapping[item[0]] = item[1];
        auto& sections = live.shoppingSections;
        if (std::find(sections.begin(), sections.end(), item[1]) == sections.end()) sections.push_back(item[1]);
      }
      // The row is moved away here, so the section handling above has to come first.
      live.shoppingList.push_back(live.priceItem(std::move(item)));
    }
  });
  // Runs only when editAndSave returns without throwing. The first ten characters of the RFC 3339
  // text are the date alone.
  std::printf("Example household loaded: meals and snacks from %s for two weeks, %zu items to buy.\n",
              foundation::formatRfc3339(firstDay).substr(0, 10).c_str(), demo.shopping.size());
}

MealplanCommand demoCommand{[](CLI::App& app) {
  // CLI11 writes the flag through a reference while parsing, after this function has returned, so
  // the Boolean is shared with the callback.
  auto force = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("demo", "load the example household (this week and next, a shopping list)");
  cmd->add_flag("--force", *force, "write the example over an existing plan");
  cmd->callback([force] { runDemo(*force); });
}};

}  // namespace
}  // namespace mensaro::mealplan
