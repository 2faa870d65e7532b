// `mealplan household set --uid UID --connections ID[#ID…]`: writes the
// signed-in user and the household members into the shared suite, where the
// day widget's catch-up and the companion's saves find them.

#include "apps/mealplan/command_registry.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/store_types.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace mensaro::mealplan {
namespace {

struct HouseholdArguments {
  std::string uid;
  std::string connections;
};

void runHouseholdSet(const HouseholdArguments& args) {
  if (args.uid.empty()) throw CommandFailed("the user id is empty");
  const auto suite = foundation::UserDefaults::suite(foundation::kAppGroup);
  if (auto status = suite.set(store::kUidKey, args.uid); !status) {
    throw CommandFailed("could not write the shared suite: " + status.message);
  }
  if (auto status = suite.set(store::kConnectionsKey, args.connections); !status) {
    throw CommandFailed("could not write the shared suite: " + status.message);
  }
}

MealplanCommand householdCommand{[](CLI::App& app) {
  auto args = std::make_shared<HouseholdArguments>();
  CLI::App* household = app.add_subcommand("household", "the signed-in user and the household");
  household->require_subcommand(1);
  CLI::App* set = household->add_subcommand("set", "write uid and connections into the shared suite");
  set->add_option("--uid", args->uid, "the signed-in user's id")->required();
  set->add_option("--connections", args->connections, "member ids joined by #")->required();
  set->callback([args] { runHouseholdSet(*args); });
}};

}  // namespace
}  // namespace mensaro::mealplan
