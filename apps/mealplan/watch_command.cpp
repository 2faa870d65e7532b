// mealplan watch pair|unpair|show: plays the paired watch by hand. `pair`
// and `unpair` add and remove the watch; `show` prints what the watch would
// find, as one JSON object:
//
//   {"applicationContext": {...} or null, "paired": bool,
//    "refuseContext": bool, "userInfo": [{...}, ...]}   (queue in sending order)
//
// A file of the folder that is not a JSON object of texts shows as null and is
// named on standard error.

#include "apps/mealplan/command_registry.h"
#include "platform/watchconnectivity/folder_watch_session.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace mensaro::mealplan {
namespace {

namespace wc = watchconnectivity;

nlohmann::json toJson(const wc::Payload& payload) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, text] : payload) object[key] = text;
  return object;
}

void show() {
  wc::FolderWatchSession session;
  nlohmann::json out = nlohmann::json::object();
  out["paired"] = session.isSupported();
  std::error_code ec;
  out["refuseContext"] = std::filesystem::exists(session.directory() / wc::kRefuseContextFile, ec);

  std::optional<wc::Payload> context;
  foundation::Status read = session.readApplicationContext(context);
  if (!read) std::fprintf(stderr, "mealplan: %s\n", read.message.c_str());
  out["applicationContext"] = context ? toJson(*context) : nlohmann::json(nullptr);

  nlohmann::json queue = nlohmann::json::array();
  for (const auto& transfer : session.queuedUserInfo()) {
    if (transfer.payload) {
      queue.push_back(toJson(*transfer.payload));
    } else {
      std::fprintf(stderr, "mealplan: %s: %s\n",
                   (session.directory() / wc::kUserInfoDirectory / transfer.fileName).c_str(),
                   transfer.problem.c_str());
      queue.push_back(nullptr);
    }
  }
  out["userInfo"] = std::move(queue);
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

const MealplanCommand watchCommand{[](CLI::App& app) {
  auto* watch = app.add_subcommand("watch", "pair, unpair or show the paired watch");
  watch->require_subcommand(1);
  watch->add_subcommand("pair", "pair a watch with the app installed")->callback([] {
    foundation::Status status = wc::FolderWatchSession().pair();
    if (!status) throw CommandFailed("cannot pair the watch: " + status.message);
  });
  watch->add_subcommand("unpair", "remove the paired watch")->callback([] {
    foundation::Status status = wc::FolderWatchSession().unpair();
    if (!status) throw CommandFailed("cannot unpair the watch: " + status.message);
  });
  watch->add_subcommand("show", "print the application context and the queued user info as JSON")
      ->callback(show);
}};

}  // namespace
}  // namespace mensaro::mealplan
