// mealplan: the companion command line. It plays the main application's part
// on this machine: edits and saves a plan, and reads and writes the defaults
// suites and the cloud tree. Commands register themselves (command_registry.h).

#include "apps/mealplan/command_registry.h"
#include "platform/foundation/paths.h"
#include "sync/sending.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <vector>

namespace mensaro::mealplan {
namespace {
std::vector<std::function<void(CLI::App&)>>& registry() {
  static std::vector<std::function<void(CLI::App&)>> commands;
  return commands;
}
}  // namespace

MealplanCommand::MealplanCommand(std::function<void(CLI::App&)> add) {
  registry().push_back(std::move(add));
}

}  // namespace mensaro::mealplan

int main(int argc, char** argv) {
  using namespace mensaro;
  foundation::setBundleIdentifier(foundation::kAppBundleId);
  sync::installStoreHooks();
  CLI::App app{"mealplan: edit and save a meal plan the way the main application does"};
  app.require_subcommand(1);
  for (auto& add : mealplan::registry()) add(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const mealplan::CommandFailed& e) {
    std::fprintf(stderr, "mealplan: %s\n", e.what());
    return 1;
  }
  return 0;
}
