// `mealplan snack add DATE SLOT TEXT`: appends a snack to a slot of a day
// (-1 before breakfast, 0, 1, 2 after breakfast, lunch and dinner), then saves.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"
#include "store/field_codec.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace mensaro::mealplan {
namespace {

// Where each slot's snacks sit in the day, as the large day widget shows them.
constexpr const char* kSlotPlaces[] = {"before breakfast", "after breakfast", "after lunch",
                                       "after dinner"};
// Footer of both `snack` and `snack add`, so the help of either explains the slots.
constexpr const char* kSlotHelp =
    "SLOT places the snack in the day: -1 before breakfast, 0 after breakfast, 1 after lunch, "
    "2 after dinner. Snacks of a slot keep the order they were added in; the large day widget "
    "lists them between the meals, the medium one shows no snacks.";

struct SnackAddArguments {
  std::string date;
  std::string slot;
  std::string text;
};

// Slot, text and date are all checked before editAndSave loads the plan. The slot arrives as text
// and is parsed here, so a bad one gets this command's own message.
void runSnackAdd(const SnackAddArguments& args) {
  const auto slot = store::parseStrictInteger(args.slot);
  if (!slot || *slot < -1 || *slot > 2) {
    throw CommandFailed("bad slot: " + args.slot + " (expected -1, 0, 1 or 2)");
  }
  if (args.text.empty()) throw CommandFailed("the snack text is empty");
  const auto date = parseDate(args.date);
  const DayAddress day = addressOfDate(date);
  editAndSave([&](store::MealPlan& live) {
    live.notifyWillChange();
    // Keys read day, slot, order, with days counted from 1: position 2 and slot -1 give the prefix
    // "3.-1.", and the first snack there gets the key "3.-1.0".
    const std::string prefix = std::to_string(day.position + 1) + "." + std::to_string(*slot) + ".";
    store::SnackWeek& snacks = live.snackPlan[day.weekKey];
    // After the last snack of the slot.
    long long next = 0;
    // Takes the highest order plus one rather than a count: with "3.0.0" and "3.0.4" present the
    // new key is "3.0.5", so gaps are not refilled and no existing snack is overwritten. A key
    // whose order is not an integer is passed over, and an empty slot starts at 0.
    for (const auto& [key, text] : snacks) {
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      if (auto order = store::parseStrictInteger(std::string_view(key).substr(prefix.size()))) {
        next = std::max(next, *order + 1);
      }
    }
    snacks[prefix + std::to_string(next)] = args.text;
  });
  // Adding 1 maps slots -1 to 2 onto indexes 0 to 3 of kSlotPlaces; the range check above keeps
  // the index within its four entries.
  confirm("snack " + quotedText(args.text) + " added " + kSlotPlaces[*slot + 1] + " on " +
          dayText(date));
}

MealplanCommand snackCommand{[](CLI::App& app) {
  auto args = std::make_shared<SnackAddArguments>();
  CLI::App* snack = app.add_subcommand("snack", "edit the snacks");
  snack->require_subcommand(1);
  snack->footer(kSlotHelp);
  CLI::App* add = snack->add_subcommand("add", "append a snack to a slot of a day, then save");
  add->footer(kSlotHelp);
  add->add_option("DATE", args->date, "the day: YYYY-MM-DD or an RFC 3339 time")->required();
  add->add_option("SLOT", args->slot, "-1 before breakfast, 0 after breakfast, 1 after lunch, 2 after dinner")
      ->required()->allow_extra_args(false);
  add->add_option("TEXT", args->text, "the snack")->required();
  add->callback([args] { runSnackAdd(*args); });
}};

}  // namespace
}  // namespace mensaro::mealplan
