// `mealplan catch-up`: loads a store as the day widget does (the first day of
// the week from the shared suite's "FirstDayOfWeekSetting", 0 without a usable
// one), runs the household catch-up — the pending messages of the user's inbox
// replayed onto a snapshot — and prints the resulting store JSON. Saves
// nothing and changes nothing in the cloud.

#include "apps/mealplan/command_registry.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/meal_plan.h"
#include "store/store_json.h"
#include "sync/catch_up.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace mensaro::mealplan {
namespace {

long long sharedFirstDayOfWeek() {
  const auto suite = foundation::UserDefaults::suite(foundation::kAppGroup);
  const auto value = suite.integer(store::kFirstDayOfWeekSettingKey);
  return (value && *value >= 0 && *value <= 6) ? *value : 0;
}

void runCatchUp() {
  auto plan = store::MealPlan::create();
  plan->firstDateOfWeek = sharedFirstDayOfWeek();
  store::MealPlanPtr result;
  bool finished = false;
  plan->loadAll([&](store::LoadOutcome outcome) {
    if (!outcome.ok()) {
      finished = true;
      return;
    }
    outcome.loaded->firstDateOfWeek = plan->firstDateOfWeek;
    const bool applies = sync::catchUpHousehold(outcome.loaded, [&](store::MealPlanPtr store, bool) {
      // Runs on a background queue: hand the store back to the main queue.
      dispatch::mainQueue().async([&, store] {
        result = store;
        finished = true;
      });
    });
    if (!applies) {
      result = outcome.loaded;
      finished = true;
    }
  });
  dispatch::current().runMainUntil([&] { return finished && !plan->isDownloading; });
  if (!result) throw CommandFailed("the load produced no store");
  const std::string text = store::storeJsonText(*result);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

MealplanCommand catchUpCommand{[](CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "catch-up", "load as the day widget does, replay the household's pending messages, print the store JSON");
  cmd->callback([] { runCatchUp(); });
}};

}  // namespace
}  // namespace mensaro::mealplan
