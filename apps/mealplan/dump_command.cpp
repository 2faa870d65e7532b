// `mealplan dump [--documents DIR]`: loads a store exactly as a load does (the
// companion's own documents folder, or DIR; the shared suite's backups as
// fallbacks) and prints the store JSON.

#include "apps/mealplan/command_registry.h"
#include "platform/dispatch/dispatch.h"
#include "store/meal_plan.h"
#include "store/store_json.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace mensaro::mealplan {
namespace {

void runDump(const std::string& documents) {
  std::filesystem::path folder;
  if (documents.empty()) {
    folder = store::MealPlan::documentsDirectory();
  } else {
    std::error_code ec;
    if (!std::filesystem::is_directory(documents, ec)) {
      throw CommandFailed("no such documents folder: " + documents);
    }
    folder = documents;
  }
  auto plan = store::MealPlan::create();
  store::MealPlanPtr loaded;
  plan->loadAll([&](store::LoadOutcome outcome) { loaded = outcome.loaded; }, folder);
  dispatch::current().runMainUntil([&] { return !plan->isDownloading; });
  if (!loaded) throw CommandFailed("the load produced no store");
  std::string text = store::storeJsonText(*loaded);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

MealplanCommand dumpCommand{[](CLI::App& app) {
  auto documents = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("dump", "load the plan files and print the store as JSON");
  cmd->add_option("--documents", *documents, "folder of plan files to load instead of the own one");
  cmd->callback([documents] { runDump(*documents); });
}};

}  // namespace
}  // namespace mensaro::mealplan
