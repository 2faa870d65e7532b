// `mealplan server init|add-member|remove-member`: provisions a household
// server with the owner's MENSARO_CLOUD_URL (a PostgreSQL server). add-member
// prints the new member's URL; its password goes only into the password file
// named by PGPASSFILE.

#include "apps/mealplan/command_registry.h"
#include "platform/cloud/cloud_location.h"
#include "platform/cloud/postgres_members.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace mensaro::mealplan {
namespace {

// Provisions a household server straight through the cloud library, without loading or saving a
// plan. Each subcommand first gets the owner's location from the environment, and a failed status
// becomes a CommandFailed, which main reports as one line with exit code 1.
struct ServerArguments {
  std::string uid;
  std::string household;
};

// Throws both when the environment names no usable cloud and when it names one that is not a
// server, so no provisioning call starts without a server location.
cloud::CloudLocation ownerLocation() {
  foundation::Status status;
  auto location = cloud::CloudLocation::fromEnvironment(&status);
  if (!location) throw CommandFailed(status.message);
  if (location->kind != cloud::CloudLocation::Kind::server) {
    throw CommandFailed("server commands need MENSARO_CLOUD_URL to name a PostgreSQL server (postgresql://…)");
  }
  return *location;
}

// An unset PGPASSFILE gives an empty path, which is handed on as it is.
std::filesystem::path passwordFile() {
  const char* file = std::getenv("PGPASSFILE");
  return file ? std::filesystem::path(file) : std::filesystem::path();
}

void check(const foundation::Status& status) {
  if (!status) throw CommandFailed(status.message);
}

// The argument struct is shared by add-member and remove-member; exactly one subcommand is
// required per run, so the two UID options do not compete. The callbacks hold the shared pointer
// because the options write into the struct after this lambda has returned.
MealplanCommand serverCommand{[](CLI::App& app) {
  auto args = std::make_shared<ServerArguments>();
  CLI::App* server = app.add_subcommand("server", "provision a household server (PostgreSQL)");
  server->require_subcommand(1);

  server->add_subcommand("init", "create the schema, row-level security and the write function")
      ->callback([] { check(cloud::initServer(ownerLocation())); });

  CLI::App* add = server->add_subcommand("add-member", "create a member's login role; print its URL");
  add->add_option("UID", args->uid, "the member's user id")->required();
  add->add_option("--household", args->household, "the member's household")->required();
  add->callback([args] {
    foundation::Status status;
    auto url = cloud::addMember(ownerLocation(), args->uid, args->household, passwordFile(), status);
    if (!url) throw CommandFailed(status.message);
    std::printf("%s\n", url->c_str());
  });

  CLI::App* remove = server->add_subcommand("remove-member", "drop a member's login role and rights");
  remove->add_option("UID", args->uid, "the member's user id")->required();
  remove->callback([args] { check(cloud::removeMember(ownerLocation(), args->uid, passwordFile())); });
}};

}  // namespace
}  // namespace mensaro::mealplan
