// `mealplan shop add NAME [--section S] [--quantity Q]` and
// `mealplan shop remove NAME`: edit the shopping list, then save the shopping
// data. A row is name, section, quantity (the readers' four-field form when a
// quantity is given); it is priced from the price table like a read row.

#include "apps/mealplan/command_registry.h"
#include "apps/mealplan/store_session.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace mensaro::mealplan {
namespace {

// Adds a row to the shopping list or removes the rows of a name, each as an edit run by
// editAndSave with a shopping-only save. Adding with a section also records that section for the
// item and in the list of sections; removing touches the rows alone. The confirmation is printed
// only once editAndSave has returned without throwing.
constexpr const char* kNoSection = "[none]";

struct ShopArguments {
  std::string name;
  std::optional<std::string> section;
  std::optional<std::string> quantity;
};

void runShopAdd(const ShopArguments& args) {
  if (args.name.empty()) throw CommandFailed("the item name is empty");
  editAndSave(
      [&](store::MealPlan& live) {
        live.notifyWillChange();
        // The row starts with two fields, and a quantity brings it to four: "milk" with quantity
        // "2 l" and no section becomes milk, [none], 2 l and an empty last field.
        store::Row row{args.name, args.section.value_or(kNoSection)};
        if (args.quantity) {
          row.push_back(*args.quantity);
          row.push_back("");
        }
        // Rows are appended without looking for the same name, so adding an item twice leaves two
        // rows.
        live.shoppingList.push_back(live.priceItem(std::move(row)));
        // The [none] placeholder goes into the row only; it never becomes a mapping or a listed
        // section.
        if (args.section) {
          live.sectionMapping[args.name] = *args.section;
          auto& sections = live.shoppingSections;
          if (std::find(sections.begin(), sections.end(), *args.section) == sections.end()) {
            sections.push_back(*args.section);
          }
        }
      },
      SaveKind{true});
  confirm(quotedText(args.name) + (args.quantity ? " (" + *args.quantity + ")" : "") +
          " added to the shopping list");
}

void runShopRemove(const std::string& name) {
  editAndSave(
      [&](store::MealPlan& live) {
        auto& rows = live.shoppingList;
        // Compares the whole name, case included, and keeps empty rows. With milk, bread, milk and
        // the name "milk", kept points at index 1 and the erase below drops the last two rows.
        const auto kept = std::remove_if(rows.begin(), rows.end(),
                                         [&](const store::Row& row) { return !row.empty() && row[0] == name; });
        // Thrown inside the edit, this makes editAndSave skip the save, so a mistyped name writes
        // nothing.
        if (kept == rows.end()) throw CommandFailed("no item named " + name + " on the shopping list");
        live.notifyWillChange();
        rows.erase(kept, rows.end());
      },
      SaveKind{true});
  confirm(quotedText(name) + " removed from the shopping list");
}

MealplanCommand shopCommand{[](CLI::App& app) {
  auto args = std::make_shared<ShopArguments>();
  auto removeName = std::make_shared<std::string>();
  CLI::App* shop = app.add_subcommand("shop", "edit the shopping list");
  shop->require_subcommand(1);
  CLI::App* add = shop->add_subcommand("add", "add an item, then save the shopping data");
  add->add_option("NAME", args->name, "the item")->required();
  add->add_option("--section", args->section, "its shopping section");
  add->add_option("--quantity", args->quantity, "its quantity, as typed (2 l, 500 g)");
  add->callback([args] { runShopAdd(*args); });
  CLI::App* remove = shop->add_subcommand("remove", "remove every row of an item, then save the shopping data");
  remove->add_option("NAME", *removeName, "the item")->required();
  remove->callback([removeName] { runShopRemove(*removeName); });
}};

}  // namespace
}  // namespace mensaro::mealplan
