// `mealplan household set --uid UID --connections ID[#ID…]`: writes the
// signed-in user and the household members into the shared suite, where the
// day widget's catch-up and the companion's saves find them.
// `mealplan household show`: the user id, the members and the cloud location
// in use and the length of the outbox of unsent cloud writes, one line each.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"
#include "platform/cloud/cloud_location.h"
#include "platform/cloud/outbox.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/meal_plan.h"
#include "store/store_types.h"
#include "sync/catch_up.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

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

// A server URL as shown to a person: a password in it (after the user name,
// or as a "password" parameter) is replaced by "***".
std::string withoutPassword(std::string url) {
  const size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    const size_t start = scheme + 3;
    const size_t end = url.find_first_of("/?", start);
    const size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at != std::string::npos && at > start) {
      const size_t colon = url.find(':', start);
      if (colon != std::string::npos && colon < at) url.replace(colon + 1, at - colon - 1, "***");
    }
  }
  for (size_t from = 0; (from = url.find("password=", from)) != std::string::npos;) {
    const bool atParameter = from > 0 && (url[from - 1] == '?' || url[from - 1] == '&');
    from += std::string_view("password=").size();
    if (!atParameter) continue;
    const size_t end = url.find('&', from);
    url.replace(from, (end == std::string::npos ? url.size() : end) - from, "***");
  }
  return url;
}

std::string cloudInUse() {
  foundation::Status status;
  const auto location = cloud::CloudLocation::fromEnvironment(&status);
  if (!location) throw CommandFailed(status.message);
  if (location->kind == cloud::CloudLocation::Kind::server) return withoutPassword(location->url);
  const char* url = std::getenv("MENSARO_CLOUD_URL");
  return location->url + ((url && *url) ? "" : " (this machine's own file)");
}

// The cloud writes kept while the cloud was unreachable, still to be sent.
void printOutboxLength() {
  foundation::Status status;
  const auto kept = cloud::Outbox(outboxFile()).size(&status);
  if (!kept) throw CommandFailed(status.message);
  std::printf("outbox: %lld unsent cloud write%s\n", static_cast<long long>(*kept), *kept == 1 ? "" : "s");
}

void runHouseholdShow() {
  // Read as the companion's sign-in reads them (empty member ids dropped).
  store::MealPlan signedIn;
  sync::signInFromSharedSuite(signedIn);
  std::string members;
  for (const std::string& member : signedIn.connections) members += (members.empty() ? "" : ", ") + member;
  std::printf("user id: %s\n", signedIn.uid ? signedIn.uid->c_str() : "(none)");
  std::printf("members: %s\n", members.empty() ? "(none)" : members.c_str());
  std::printf("cloud: %s\n", cloudInUse().c_str());
  printOutboxLength();
}

MealplanCommand householdCommand{[](CLI::App& app) {
  auto args = std::make_shared<HouseholdArguments>();
  CLI::App* household = app.add_subcommand("household", "the signed-in user and the household");
  household->require_subcommand(1);
  CLI::App* set = household->add_subcommand("set", "write uid and connections into the shared suite");
  set->add_option("--uid", args->uid, "the signed-in user's id")->required();
  set->add_option("--connections", args->connections, "member ids joined by #")->required();
  set->callback([args] { runHouseholdSet(*args); });
  CLI::App* show = household->add_subcommand("show", "print the user id, the members, the cloud in use and the unsent writes");
  show->callback([] { runHouseholdShow(); });
}};

}  // namespace
}  // namespace mensaro::mealplan
