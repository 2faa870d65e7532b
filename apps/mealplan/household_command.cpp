// `mealplan household set --uid UID --connections ID[#ID…]`: writes the
// signed-in user and the household members into the shared suite, where the
// day widget's catch-up and the companion's saves find them.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"
#include "platform/cloud/outbox.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/store_types.h"

#include <CLI/CLI.hpp>

#include <cstdio>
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

// The cloud writes kept while the cloud was unreachable, still to be sent.
void printOutboxLength() {
  foundation::Status status;
  const auto kept = cloud::Outbox(outboxFile()).size(&status);
  if (!kept) throw CommandFailed(status.message);
  std::printf("outbox: %lld unsent cloud write%s\n", static_cast<long long>(*kept), *kept == 1 ? "" : "s");
}

MealplanCommand householdCommand{[](CLI::App& app) {
  auto args = std::make_shared<HouseholdArguments>();
  CLI::App* household = app.add_subcommand("household", "the signed-in user and the household");
  household->require_subcommand(1);
  CLI::App* set = household->add_subcommand("set", "write uid and connections into the shared suite");
  set->add_option("--uid", args->uid, "the signed-in user's id")->required();
  set->add_option("--connections", args->connections, "member ids joined by #")->required();
  set->callback([args] { runHouseholdSet(*args); });
  CLI::App* show = household->add_subcommand("show", "the household and the unsent cloud writes");
  show->callback([] { printOutboxLength(); });
}};

}  // namespace
}  // namespace mensaro::mealplan
