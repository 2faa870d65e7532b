// `mealplan plan set DATE breakfast|lunch|dinner TEXT [--detail TEXT]`: sets
// one meal of a day (and its detail when given), then saves.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace mensaro::mealplan {
namespace {

// Turns a date and a meal name into one index of a week's flat list and writes the meal text
// there, with the detail at the same index of a parallel list. Both arguments are checked before
// editAndSave loads the plan, so bad input changes nothing.
struct PlanSetArguments {
  std::string date;
  std::string meal;
  std::string text;
  std::optional<std::string> detail;
};

// The match is exact, so "Lunch" is refused; the result is the meal's offset among the three
// entries of a day.
int mealIndex(const std::string& meal) {
  if (meal == "breakfast") return 0;
  if (meal == "lunch") return 1;
  if (meal == "dinner") return 2;
  throw CommandFailed("bad meal: " + meal + " (expected breakfast, lunch or dinner)");
}

void runPlanSet(const PlanSetArguments& args) {
  const int meal = mealIndex(args.meal);
  const auto date = parseDate(args.date);
  const DayAddress day = addressOfDate(date);
  // Dinner at position 2 lands on 2 * 3 + 2 = 8, and dinner at position 6 on 20, the last of the
  // 21 entries ensured below.
  const size_t index = static_cast<size_t>(day.position) * 3 + meal;
  editAndSave([&](store::MealPlan& live) {
    live.notifyWillChange();
    store::TextList& meals = live.mealPlan[day.weekKey];
    meals.resize(std::max<size_t>(meals.size(), 21));
    meals[index] = args.text;
    store::TextList& details = live.detailPlan[day.weekKey];
    details.resize(std::max<size_t>(details.size(), 21));
    // Without --detail the entry keeps the detail it had, even though its meal text is new.
    if (args.detail) details[index] = *args.detail;
  });
  confirm(args.meal + " of " + dayText(date) + " set to " + quotedText(args.text) +
          (args.detail ? " with the detail " + quotedText(*args.detail) : ""));
}

MealplanCommand planCommand{[](CLI::App& app) {
  auto args = std::make_shared<PlanSetArguments>();
  CLI::App* plan = app.add_subcommand("plan", "edit the week plan");
  plan->require_subcommand(1);
  CLI::App* set = plan->add_subcommand("set", "set one meal of a day, then save");
  set->add_option("DATE", args->date, "the day: YYYY-MM-DD or an RFC 3339 time")->required();
  set->add_option("MEAL", args->meal, "breakfast, lunch or dinner")->required();
  set->add_option("TEXT", args->text, "the meal")->required();
  set->add_option("--detail", args->detail, "the meal's detail text");
  set->callback([args] { runPlanSet(*args); });
}};

}  // namespace
}  // namespace mensaro::mealplan
