#pragma once
// Each subcommand of `mealplan` lives in a file of its own and registers itself
// here with a static MealplanCommand object, so adding a command touches no
// other file:
//
//   static MealplanCommand dump{[](CLI::App& app) {
//     auto* cmd = app.add_subcommand("dump", "...");
//     cmd->callback([] { ... throw CommandFailed("one clear line"); });
//   }};
//
// A command that fails throws CommandFailed with one line for standard error;
// main() prints it and exits 1.

#include <functional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace mensaro::mealplan {

struct CommandFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MealplanCommand {
  explicit MealplanCommand(std::function<void(CLI::App&)> add);
};

}  // namespace mensaro::mealplan
