// `mealplan note set DATE TEXT`: sets the note of a day, then saves.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace mensaro::mealplan {
namespace {

// Writes one day's note into the loaded plan: the parsed arguments reach runNoteSet through a
// shared struct, the date becomes a week key and a position, and editAndSave loads the plan, runs
// the edit and saves. A bad date throws before the plan is loaded.
struct NoteSetArguments {
  std::string date;
  std::string text;
};

void runNoteSet(const NoteSetArguments& args) {
  const auto date = parseDate(args.date);
  const DayAddress day = addressOfDate(date);
  editAndSave([&](store::MealPlan& live) {
    live.notifyWillChange();
    store::TextList& notes = live.dailyNotes[day.weekKey];
    // Grows a new or short week to seven entries so that position 6 can be written; a longer list
    // is never cut.
    notes.resize(std::max<size_t>(notes.size(), 7));
    notes[day.position] = args.text;
  });
  confirm("note of " + dayText(date) + " set to " + quotedText(args.text));
}

MealplanCommand noteCommand{[](CLI::App& app) {
  auto args = std::make_shared<NoteSetArguments>();
  CLI::App* note = app.add_subcommand("note", "edit the daily notes");
  note->require_subcommand(1);
  CLI::App* set = note->add_subcommand("set", "set the note of a day, then save");
  set->add_option("DATE", args->date, "the day: YYYY-MM-DD or an RFC 3339 time")->required();
  set->add_option("TEXT", args->text, "the note")->required();
  set->callback([args] { runNoteSet(*args); });
}};

}  // namespace
}  // namespace mensaro::mealplan
