// compactSnacks() removes empty snacks and closes their gaps without losing or
// reordering any kept snack or detail.

#include "store/meal_plan.h"

#include <gtest/gtest.h>

#include <random>

namespace mensaro::store {
namespace {

// Runs compactSnacks() on one week at a time, first on written-out cases and then on random weeks.
// A key reads day.slot.order, and entries of one day and slot with consecutive order numbers,
// taken over snacks and details together, form a run. An entry goes when both its text and its
// detail are empty, and the later ones of its run move down with their details. The random test
// notes the expected lists while filling the plan and rebuilds them from the result.
struct Case {
  const char* name;
  SnackWeek snacks;
  std::optional<SnackWeek> details;
  SnackWeek expectedSnacks;
  // Without a value, the plan must have no detail week at all afterwards, as none was put in.
  std::optional<SnackWeek> expectedDetails;
};

TEST(CompactSnacksTest, Cases) {
  // With empty snacks at 0 and 1, A moves from 2 to 0 and B from 3 to 1. In slot -1, order 1 holds
  // just a detail, so dropping 0 moves it to 0 and B from 2 to 1. Numbers missing from the input
  // close nothing: B stays at 3.2.5 though 3.2.2 to 3.2.4 are free.
  const Case cases[] = {
      {"an empty first snack moves the rest down, details alike",
       {{"1.0.0", ""}, {"1.0.1", "Apple"}, {"1.0.2", "Pear"}},
       SnackWeek{{"1.0.0", ""}, {"1.0.1", "ripe"}, {"1.0.2", ""}},
       {{"1.0.0", "Apple"}, {"1.0.1", "Pear"}},
       SnackWeek{{"1.0.0", "ripe"}, {"1.0.1", ""}}},
      // The move filled 1.0.1 with B and then removed it on its own turn.
      {"two empty snacks in a row lose nothing",
       {{"1.0.0", ""}, {"1.0.1", ""}, {"1.0.2", "A"}, {"1.0.3", "B"}},
       std::nullopt,
       {{"1.0.0", "A"}, {"1.0.1", "B"}},
       std::nullopt},
      // Sorted as texts, 10 came before 9 and 11 and 12 came back swapped.
      {"order numbers are compared as numbers",
       {{"2.1.8", "H"}, {"2.1.9", ""}, {"2.1.10", ""}, {"2.1.11", "X"}, {"2.1.12", "Y"}},
       std::nullopt,
       {{"2.1.8", "H"}, {"2.1.9", "X"}, {"2.1.10", "Y"}},
       std::nullopt},
      {"a snack with a detail is kept; a gap between runs stays",
       {{"3.2.0", ""}, {"3.2.1", "A"}, {"3.2.5", "B"}, {"3.2.6", ""}},
       SnackWeek{{"3.2.0", "only a detail"}},
       {{"3.2.0", ""}, {"3.2.1", "A"}, {"3.2.5", "B"}},
       SnackWeek{{"3.2.0", "only a detail"}}},
      {"day and slot are separate runs",
       {{"1.0.0", ""}, {"1.0.1", "A"}, {"1.1.1", "B"}, {"2.0.0", ""}, {"2.0.1", "C"}},
       std::nullopt,
       {{"1.0.0", "A"}, {"1.1.1", "B"}, {"2.0.0", "C"}},
       std::nullopt},
      {"a detail without a snack text moves with its run",
       {{"1.-1.0", ""}, {"1.-1.2", "B"}},
       SnackWeek{{"1.-1.1", "detail of a textless snack"}},
       {{"1.-1.1", "B"}},
       SnackWeek{{"1.-1.0", "detail of a textless snack"}}},
      {"malformed keys stay, and go when empty",
       {{"x", ""}, {"1.0", "two parts"}, {"1.0.a", "word"}, {"1.0.01", "padded"}, {"1.0.0", ""}},
       std::nullopt,
       {{"1.0", "two parts"}, {"1.0.a", "word"}, {"1.0.01", "padded"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto plan = MealPlan::create();
    plan->snackPlan[7] = c.snacks;
    if (c.details) plan->snackPlanDetail[7] = *c.details;
    plan->compactSnacks();
    EXPECT_EQ(plan->snackPlan[7], c.expectedSnacks) << c.name;
    if (c.expectedDetails) {
      EXPECT_EQ(plan->snackPlanDetail[7], *c.expectedDetails) << c.name;
    } else {
      EXPECT_FALSE(plan->snackPlanDetail.count(7)) << c.name;
    }
  }
}

// Property: within every day and slot, the kept snacks (text or detail not
// empty) keep their relative order and pairing, and nothing else is kept.
TEST(CompactSnacksTest, KeptSnacksKeepTheirOrderOnRandomWeeks) {
  // The fixed seed, and a generator used without a distribution, give the same weeks on each run,
  // so a failing trial can be repeated.
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    auto plan = MealPlan::create();
    SnackWeek& snacks = plan->snackPlan[100];
    SnackWeek& details = plan->snackPlanDetail[100];
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> expected;
    for (int slot = -1; slot <= 0; ++slot) {
      const std::string prefix = "1." + std::to_string(slot);
      // 14 orders reach two digits, where text order and number order differ: "10" sorts before
      // "2".
      for (int order = 0; order < 14; ++order) {
        const int kind = random() % 5;  // 0 absent, 1 empty, 2 text, 3 detail, 4 both
        if (kind == 0) continue;
        const std::string key = prefix + "." + std::to_string(order);
        const std::string text = (kind == 2 || kind == 4) ? "t" + key : "";
        const std::string detail = (kind == 3 || kind == 4) ? "d" + key : "";
        // An empty text or detail is sometimes stored and sometimes left out, so both forms are
        // covered. For kind 3 the snack key is there about half the time.
        if (kind != 3 || random() % 2) snacks[key] = text;
        if (kind >= 3 || random() % 2) details[key] = detail;
        if (kind >= 2) expected[prefix].push_back({text, detail});
      }
    }
    plan->compactSnacks();
    std::map<std::string, std::map<long long, std::pair<std::string, std::string>>> got;
    for (const auto& map : {plan->snackPlan[100], plan->snackPlanDetail[100]}) {
      for (const auto& [key, value] : map) {
        const auto dot = key.rfind('.');
        // The subscript alone adds the entry, noting that this order number exists in at least one
        // of the maps. The texts are looked up below.
        got[key.substr(0, dot)][std::stoll(key.substr(dot + 1))];
      }
    }
    for (auto& [prefix, byOrder] : got) {
      std::vector<std::pair<std::string, std::string>> kept;
      for (auto& [order, pair] : byOrder) {
        const std::string key = prefix + "." + std::to_string(order);
        const auto text = plan->snackPlan[100].find(key);
        const auto detail = plan->snackPlanDetail[100].find(key);
        kept.push_back({text == plan->snackPlan[100].end() ? "" : text->second,
                        detail == plan->snackPlanDetail[100].end() ? "" : detail->second});
      }
      // The order numbers themselves aren't compared, since numbers absent from the input may
      // leave gaps. For an unexpected prefix [] yields an empty list, so surplus entries fail.
      EXPECT_EQ(kept, expected[prefix]) << "trial " << trial << " " << prefix;
    }
    // Catches a run that vanished whole, which the loop over got can't see.
    for (const auto& [prefix, list] : expected) EXPECT_TRUE(got.count(prefix) || list.empty());
  }
}

}  // namespace
}  // namespace mensaro::store
