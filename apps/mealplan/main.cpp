// mealplan: the companion command line. It plays the main application's part
// on this machine: edits and saves a plan, and reads and writes the defaults
// suites and the cloud tree. Commands register themselves (command_registry.h).

#include "apps/command_line.h"
#include "apps/mealplan/command_registry.h"
#include "platform/cloud/cloud_location.h"
#include "platform/foundation/paths.h"
#include "sync/sending.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>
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
  CLI::App app{"mealplan: edit and save a meal plan the way the main application does"};
  app.require_subcommand(1);
  for (auto& add : mealplan::registry()) add(app);
  // A wrong data folder or cloud location would fail every file or write
  // after it, each with a message of its own: stop before, with one line.
  const bool helpAsked = std::any_of(argv + 1, argv + argc, [](const char* a) {
    return std::string_view(a) == "--help" || std::string_view(a) == "-h";
  });
  if (!helpAsked && !apps::unknownCommandWord(app, argc, argv)) {
    if (const std::string problem = foundation::paths::rootProblem(); !problem.empty()) {
      std::fprintf(stderr, "mealplan: %s\n", problem.c_str());
      return 1;
    }
    foundation::Status cloudStatus;
    if (!cloud::CloudLocation::fromEnvironment(&cloudStatus)) {
      std::fprintf(stderr, "mealplan: %s\n", cloudStatus.message.c_str());
      return 1;
    }
  }
  sync::installStoreHooks();
  try {
    if (const auto status = apps::parseCommandLine(app, argc, argv, "mealplan")) return *status;
  } catch (const mealplan::CommandFailed& e) {
    std::fprintf(stderr, "mealplan: %s\n", e.what());
    return 1;
  }
  return 0;
}
