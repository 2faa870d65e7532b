// `mealplan import DIR`: loads the plan files found in DIR (as a load does,
// with the shared suite's backups as fallbacks) and saves them as the
// companion's own through the save pipeline.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"

#include <CLI/CLI.hpp>

#include "store/store_types.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <system_error>

namespace mensaro::mealplan {
namespace {

void runImport(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) throw CommandFailed("no such folder: " + folder);
  // Without a plan file the load would fall back to the shared backups and
  // save them over the own plan, mixed with emptied collections.
  const bool holdsPlan = std::any_of(std::begin(store::kRestoreFileOrder),
                                     std::end(store::kRestoreFileOrder), [&](const char* name) {
                                       return std::filesystem::is_regular_file(
                                           std::filesystem::path(folder) / name, ec);
                                     });
  if (!holdsPlan) {
    throw CommandFailed(folder + " holds no plan file (such as " +
                        store::kWeekPlannerFile + "); nothing imported");
  }
  editAndSave(
      [](store::MealPlan& live) {
        // The loaded store is the imported plan; saving makes it the own one,
        // so every collection counts as changed.
        live.notifyWillChange();
        live.recipeChange = true;
      },
      SaveKind{}, std::filesystem::absolute(folder));
  confirm("plan imported from " + folder);
}

MealplanCommand importCommand{[](CLI::App& app) {
  auto folder = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("import", "load the plan files of a folder and save them as the own plan");
  cmd->add_option("DIR", *folder, "folder holding plan files")->required();
  cmd->callback([folder] { runImport(*folder); });
}};

}  // namespace
}  // namespace mensaro::mealplan
