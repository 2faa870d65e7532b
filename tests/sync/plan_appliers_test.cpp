/*
 * Checks how received sync payloads change a stored meal plan. Each test builds a plan, hands an
 * applier a payload string and compares the plan's fields afterwards, so the strings double as
 * examples of the line format: semicolons between fields, a week key first where a line belongs to
 * a week, and #SEMICOLON# for a semicolon inside a text. Appliers of week-keyed data also take the
 * sender's first day of the week, where -1 means that none was sent. If it differs from the
 * receiver's firstDateOfWeek, days shift and may land in another week.
 */
#include "sync/appliers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace mensaro::sync {
namespace {

using store::SnackPlan;
using store::TextList;
using store::WeekTexts;

// Week keys count days from 1 January 1970, so the week after this one is kWeek + 7.
constexpr long long kWeek = 19723;  // Monday 1 January 2024

// A slot is day * 3 + meal, both counted from 0, so 20 is the third meal of the seventh day. Slots
// must be below size, because the index is not checked. Comparing with the result also compares
// the length, which is why weeks of daily notes pass their own size.
TextList week(std::initializer_list<std::pair<size_t, std::string>> slots, size_t size = 21) {
  TextList texts(size);
  for (const auto& [slot, text] : slots) texts[slot] = text;
  return texts;
}

// Fields 1.. of a week-keyed line: the given texts at their slots, the rest empty.
std::string slots(std::initializer_list<std::pair<size_t, std::string>> texts, size_t count) {
  // The line has count - 1 separators however few texts are given: "a" at 0 and "b" at 2 with a
  // count of 4 give "a;;b;". Slots must be below count.
  TextList fields(count);
  for (const auto& [slot, text] : texts) fields[slot] = text;
  std::string line;
  for (size_t i = 0; i < count; ++i) line += (i ? ";" : "") + fields[i];
  return line;
}

// Each section's text has to bring its own leading newline, otherwise its first entry would join
// the marker's line. An empty argument leaves the bare marker, which means an empty section and
// not a missing one.
std::string fullPayload(const std::string& extras, const std::string& snacks,
                        const std::string& snackDetails, const std::string& weekPlan) {
  return "Extra+" + extras + "\nSnack+" + snacks + "\nSnackDetail+" + snackDetails +
         "\nWeekPlan+" + weekPlan;
}

// ---- FULL ----

TEST(ApplyFullState, ReplacesWhatItCarries) {
  // The old entries sit under week 1, which the payload does not mention, so they can only vanish
  // if whole collections are replaced and not merged by week.
  MealPlan plan;
  plan.extras = {"Old"};
  plan.extraDetails = {"old detail"};
  plan.snackPlan[1] = {{"1.0.0", "Cookie"}};
  plan.snackPlanDetail[1] = {{"1.0.0", "choc"}};
  plan.mealPlan[1] = week({{0, "Stew"}});
  // The snack line ends in a position without a text, and 2.1.0 is kept with an empty one. The
  // meal line stops after three of its fields; the rest of the week is filled with empty texts,
  // and detailPlan gets a blank week under the same key.
  applyFullState(fullPayload("\nPie#SEMICOLON#Tart;crust", "\n19723;1.0.0;Apple;2.1.0",
                             "\n19723;1.0.0;red", "\n19723;Soup;;Rice"),
                 plan, -1);
  EXPECT_EQ(plan.extras, TextList({"Pie;Tart"}));
  EXPECT_EQ(plan.extraDetails, TextList({"crust"}));
  EXPECT_EQ(plan.snackPlan, (SnackPlan{{kWeek, {{"1.0.0", "Apple"}, {"2.1.0", ""}}}}));
  EXPECT_EQ(plan.snackPlanDetail, (SnackPlan{{kWeek, {{"1.0.0", "red"}}}}));
  EXPECT_EQ(plan.mealPlan, (WeekTexts{{kWeek, week({{0, "Soup"}, {2, "Rice"}})}}));
  EXPECT_EQ(plan.detailPlan, (WeekTexts{{kWeek, week({})}}));
}

// A bare marker is a statement that the sender has no weeks, so meals and details both go. Compare
// MalformedPayloadChangesNothing, where an absent marker protects the stored plan.
TEST(ApplyFullState, EmptyWeekPlanSectionEmptiesThePlan) {
  MealPlan plan;
  plan.mealPlan[kWeek] = week({{0, "Stew"}});
  plan.detailPlan[kWeek] = week({});
  applyFullState(fullPayload("\nPie;", "", "", ""), plan, -1);
  EXPECT_TRUE(plan.mealPlan.empty());
  EXPECT_TRUE(plan.detailPlan.empty());
  EXPECT_EQ(plan.extras, TextList({"Pie"}));
}

// A reserve dish named "Snack+Cake" was taken for the snack marker, which cut
// the payload in the wrong place.
TEST(ApplyFullState, ReserveDishThatReadsLikeAMarker) {
  // Both dish lines begin with marker text but go on after it, so they must stay dishes, and the
  // real markers further down must still split the payload.
  MealPlan plan;
  applyFullState(fullPayload("\nSnack+Cake;sweet\nWeekPlan+;x", "\n19723;1.0.0;Apple", "",
                             "\n19723;Soup"),
                 plan, -1);
  EXPECT_EQ(plan.extras, TextList({"Snack+Cake", "WeekPlan+"}));
  EXPECT_EQ(plan.extraDetails, TextList({"sweet", "x"}));
  EXPECT_EQ(plan.snackPlan, (SnackPlan{{kWeek, {{"1.0.0", "Apple"}}}}));
  EXPECT_EQ(plan.mealPlan.at(kWeek)[0], "Soup");
}

// "FULL" re-keyed the whole store, so the receiver's own daily notes, which
// the message does not carry, moved to other dates.
TEST(ApplyFullState, RekeysOnlyWhatThePayloadBrought) {
  // Sender 0 and receiver 6 lie one day apart, which is three meal slots. Oats moves from slot 0
  // to 3; Roast moves from 20 to 23, past the 21 slots of the week, and so becomes slot 2 of the
  // next one. Snack positions count days from 1: 1.0.0 becomes 2.0.0, and 7.2.0 becomes 1.2.0 a
  // week later.
  MealPlan plan;
  plan.firstDateOfWeek = 6;  // Sunday first
  plan.dailyNotes[kWeek] = week({{0, "Sunday note"}, {1, "Monday note"}}, 7);
  // Sender with Monday first: Monday's breakfast and Sunday's dinner.
  applyFullState(fullPayload("", "\n19723;1.0.0;Apple;7.2.0;Tea", "",
                             "\n19723;" + slots({{0, "Oats"}, {20, "Roast"}}, 21)),
                 plan, 0);
  // The notes are keyed in the receiver's own terms already, so shifting them along with the
  // payload would put them on the wrong days.
  EXPECT_EQ(plan.dailyNotes.at(kWeek), week({{0, "Sunday note"}, {1, "Monday note"}}, 7));
  // Under Sunday first, Monday is position 1 of the same key and that Sunday
  // opens the week with the key 7 higher.
  EXPECT_EQ(plan.mealPlan.at(kWeek), week({{3, "Oats"}}));
  EXPECT_EQ(plan.mealPlan.at(kWeek + 7), week({{2, "Roast"}}));
  EXPECT_EQ(plan.snackPlan, (SnackPlan{{kWeek, {{"2.0.0", "Apple"}}},
                                       {kWeek + 7, {{"1.2.0", "Tea"}}}}));
}

// A first day of 12 made the shift reach past the neighbouring week.
TEST(ApplyFullState, FirstDayOutOfRangeCountsAsAbsent) {
  // First days run from 0 to 6. Anything else must act like -1 and leave Oats in slot 0 although
  // the receiver starts on day 6. The largest long long is included because arithmetic on it
  // before the range check could overflow.
  for (long long senderFirstDay : {-2LL, 7LL, 12LL, -1000000LL, 9223372036854775807LL}) {
    SCOPED_TRACE(senderFirstDay);
    MealPlan plan;
    plan.firstDateOfWeek = 6;
    applyFullState(fullPayload("", "", "", "\n19723;Oats"), plan, senderFirstDay);
    EXPECT_EQ(plan.mealPlan, (WeekTexts{{kWeek, week({{0, "Oats"}})}}));
  }
}

// All four markers must be there, spelled exactly and in order, before anything is written. The
// third payload has a readable dish and a readable week but no snack markers, and even those parts
// must not be taken over.
TEST(ApplyFullState, MalformedPayloadChangesNothing) {
  const std::string payloads[] = {
      "", "Extra+", "Extra+\nPie;x\nWeekPlan+\n19723;Soup",
      "Extra+\nSnackDetail+\nSnack+\nWeekPlan+", "Snack+\nSnackDetail+\nWeekPlan+",
      "EXTRA+\nSnack+\nSnackDetail+\nWeekPlan+"};
  for (const std::string& payload : payloads) {
    SCOPED_TRACE(payload);
    MealPlan plan;
    plan.extras = {"Stew"};
    plan.extraDetails = {""};
    plan.mealPlan[1] = week({{0, "Stew"}});
    applyFullState(payload, plan, -1);
    EXPECT_EQ(plan.extras, TextList({"Stew"}));
    EXPECT_EQ(plan.mealPlan.size(), 1u);
  }
}

// One bad line costs only itself. Of two dishes with the same name the first keeps its detail. A
// snack position with no text is still an entry, but a week line with a key and no fields is not.
TEST(ApplyFullState, BadLinesAreSkipped) {
  MealPlan plan;
  // Week keys must be whole integers that fit the type: "abc", "1e3" and the twenty-digit number
  // are dropped, while a leading plus and a negative key are accepted.
  applyFullState(fullPayload("\nnull\n\nPie;x\nPie;y", "\nabc;1.0.0;A\n19723;1.0.0",
                             "\n99999999999999999999;1.0.0;A",
                             "\n19723\n1e3;Soup\n+19730;Rice\n-7;Egg"),
                 plan, -1);
  EXPECT_EQ(plan.extras, TextList({"Pie"}));
  EXPECT_EQ(plan.extraDetails, TextList({"x"}));
  EXPECT_EQ(plan.snackPlan, (SnackPlan{{kWeek, {{"1.0.0", ""}}}}));
  EXPECT_TRUE(plan.snackPlanDetail.empty());
  EXPECT_EQ(plan.mealPlan, (WeekTexts{{19730, week({{0, "Rice"}})}, {-7, week({{0, "Egg"}})}}));
}

// ---- WEEKPLANMODIF ----

TEST(ApplyWeekPlanChanges, EmptyLeavesClearsAndLaterLineWins) {
  MealPlan plan;
  plan.mealPlan[5] = week({{0, "Eggs"}, {1, "Salad"}});
  // Two lines for one week are not combined: the later one stands alone, so Toast never reaches
  // slot 0 and Eggs stays. The empty fields of the later line leave the stored texts as they are,
  // and only Soup is written. The week also gains a blank detail week.
  applyWeekPlanChanges("WeekPlan+5+Toast;;\nWeekPlan+5+;;Soup", plan, -1);
  EXPECT_EQ(plan.mealPlan.at(5), week({{0, "Eggs"}, {1, "Salad"}, {2, "Soup"}}));
  EXPECT_EQ(plan.detailPlan.at(5), week({}));
  // An empty field means unchanged, so clearing needs a sign of its own: "###" empties slot 0. The
  // detail line is then merged into the same week by the same slot numbers.
  applyWeekPlanChanges("WeekPlan+5+###\nWeekPlanDetail+5+;;spicy", plan, -1);
  EXPECT_EQ(plan.mealPlan.at(5), week({{1, "Salad"}, {2, "Soup"}}));
  EXPECT_EQ(plan.detailPlan.at(5), week({{2, "spicy"}}));
}

// Only the last line has a known prefix, a readable key and texts. The detail for week 9 has
// neither a meal line nor a stored week to belong to, and it must not create one.
TEST(ApplyWeekPlanChanges, IgnoresWhatItCannotUse) {
  MealPlan plan;
  applyWeekPlanChanges(
      "WeekPlanDetail+9+orphan\nWeekPlan+\nWeekPlan+abc+Soup\nWeekPlan+5\n"
      "WeekPlan+99999999999999999999+Soup\nSnack+5+1.0.0;A\nWeekPlan+6+A#SEMICOLON#B",
      plan, -1);
  EXPECT_EQ(plan.mealPlan, (WeekTexts{{6, week({{0, "A;B"}})}}));
  EXPECT_EQ(plan.detailPlan, (WeekTexts{{6, week({})}}));
}

// After a re-key, a detail change whose day moved into the neighbouring week
// was lost because only the weeks of the re-keyed meals were merged.
TEST(ApplyWeekPlanChanges, DetailMovedIntoNeighbouringWeekIsKept) {
  MealPlan plan;
  plan.firstDateOfWeek = 6;  // Sunday first; the sender has Monday first
  // Eighteen separators put "hot" in slot 18, the first meal of the sender's seventh day. The
  // shift of three slots makes that 21, which is slot 0 of the following week, a week that no meal
  // in this message touches.
  std::string sundayDetail(18, ';');
  applyWeekPlanChanges("WeekPlan+19723+Oats\nWeekPlanDetail+19723+" + sundayDetail + "hot",
                       plan, 0);
  EXPECT_EQ(plan.mealPlan.at(kWeek), week({{3, "Oats"}}));
  EXPECT_EQ(plan.detailPlan.at(kWeek + 7), week({{0, "hot"}}));
}

// ---- SNACKPLANMODIF ----

TEST(ApplySnackPlanChanges, RemovesOnlyMatchingTextAndAdds) {
  // A removal names position and text, and both must match: Pear survives because the message says
  // Plum. This keeps a sender with outdated data from deleting something newer.
  MealPlan plan;
  plan.snackPlan[7] = {{"1.0.0", "Apple"}, {"1.0.1", "Pear"}};
  plan.snackPlanDetail[7] = {{"1.0.0", "red"}};
  applySnackPlanChanges(
      "Snack-7-1.0.0;Apple\nSnack-7-1.0.1;Plum\nSnackDetail-7-1.0.0;red\n"
      "Snack+8+2.1.0;Tea\nSnackDetail+8+2.1.0;green\nSnack+8+short\nSnack-9-1.0.0;Apple",
      plan, -1);
  // Week 7 keeps its key in the details after its last entry is gone, and the removal for the
  // unknown week 9 creates no key. An addition without a position is dropped.
  EXPECT_EQ(plan.snackPlan, (SnackPlan{{7, {{"1.0.1", "Pear"}}}, {8, {{"2.1.0", "Tea"}}}}));
  EXPECT_EQ(plan.snackPlanDetail, (SnackPlan{{7, {}}, {8, {{"2.1.0", "green"}}}}));
}

// Removals have to be shifted as well as additions. Left in the sender's terms, 7.0.0 would match
// nothing here and Apple would stay.
TEST(ApplySnackPlanChanges, MovesChangesToTheReceiversWeek) {
  MealPlan plan;
  plan.firstDateOfWeek = 6;
  plan.snackPlan[kWeek + 7] = {{"1.0.0", "Apple"}};
  // Sender with Monday first: Sunday (day 7) of its week kWeek is day 1 of
  // the receiver's week kWeek + 7.
  applySnackPlanChanges("Snack-19723-7.0.0;Apple\nSnack+19723+1.0.0;Tea", plan, 0);
  EXPECT_EQ(plan.snackPlan, (SnackPlan{{kWeek, {{"2.0.0", "Tea"}}}, {kWeek + 7, {}}}));
}

// ---- EXTRASMODIF ----

TEST(ApplyExtrasChanges, AddsWithoutCheckingAndRemovesTheFirst) {
  MealPlan plan;
  plan.extras = {"Stew"};
  plan.extraDetails = {"beef"};
  // Adding does not look for an existing dish, so Pie is in the list twice until the removal takes
  // the first, the one with "apple". An unknown dish, an empty name and a foreign line do nothing.
  applyExtrasChanges("Extra+Pie;apple\nExtra+Pie\nExtra-Pie\nExtra-Soup\nExtra+\nOther", plan);
  EXPECT_EQ(plan.extras, TextList({"Stew", "Pie"}));
  EXPECT_EQ(plan.extraDetails, TextList({"beef", ""}));
  // The list is briefly Stew, Pie, Stew. The removal goes by name alone, ignores the detail sent
  // with it and takes the older Stew, along with "beef" at the same index.
  applyExtrasChanges("Extra+Stew;again\nExtra-Stew;ignored", plan);
  EXPECT_EQ(plan.extras, TextList({"Pie", "Stew"}));
  EXPECT_EQ(plan.extraDetails, TextList({"", "again"}));
}

// Dishes and details are paired by index, so the shorter list has to be padded before an element
// is removed. Here the remaining dish B ends up with an empty detail.
TEST(ApplyExtrasChanges, StoreWithFewerDetailsThanDishes) {
  MealPlan plan;
  plan.extras = {"A", "B"};
  applyExtrasChanges("Extra-A", plan);
  EXPECT_EQ(plan.extras, TextList({"B"}));
  EXPECT_EQ(plan.extraDetails, TextList({""}));
}

// ---- NOTES ----

TEST(ApplyNotes, FillsEmptyNotesAndKeepsStoredOnes) {
  MealPlan plan;
  plan.dailyNotes[kWeek] = {"mine", ""};  // shorter than a week
  // Stored notes win over received ones: "mine" stays, the empty second note is filled, and the
  // stored list of two grows to seven so that "sunday" fits at index 6.
  applyNotes("Notes+\n19723;theirs;filled;;;;;sunday\n19730;new\nbad;x\nnoseparator", plan, -1);
  EXPECT_EQ(plan.dailyNotes.at(kWeek), week({{0, "mine"}, {1, "filled"}, {6, "sunday"}}, 7));
  // The expected length differs from the merged week above: a week that was not stored before
  // holds eight texts.
  EXPECT_EQ(plan.dailyNotes.at(kWeek + 7), week({{0, "new"}}, 8));
  MealPlan untouched;
  applyNotes("Notes+", untouched, -1);
  applyNotes("Rules+\n19723;x", untouched, -1);
  EXPECT_TRUE(untouched.dailyNotes.empty());
}

// ---- RULESMODIF ----

TEST(ApplyRules, ReplacesWithRulesOfEightTexts) {
  MealPlan plan;
  plan.mealRules = {{"1", "2", "3", "4", "5", "6", "7", "8"}};
  // A bare marker leaves the stored rules alone, unlike a marker followed by lines, which replaces
  // them.
  applyRules("Rules+", plan);
  EXPECT_EQ(plan.mealRules.size(), 1u);
  // Of these lines only the escaped one splits into exactly eight texts. Splitting must come
  // before #SEMICOLON# is decoded, or "a;b" would count as two and the rule would be rejected with
  // nine.
  applyRules("Rules+\n1;2;3;4;5;6;7\nnull\na#SEMICOLON#b;2;3;4;5;6;7;8\n1;2;3;4;5;6;7;8;9", plan);
  EXPECT_EQ(plan.mealRules, (store::Rows{{"a;b", "2", "3", "4", "5", "6", "7", "8"}}));
  // There are lines but no usable rule among them, so the replacement is an empty list.
  applyRules("Rules+\n1;2;3;4;5;6;7", plan);
  EXPECT_TRUE(plan.mealRules.empty());
}

// ---- INITIAL ----

std::string initialPayload() {
  // An "INITIAL" payload has eight sections in this order. Its week line carries 42 fields, the 21
  // meals and then their 21 details, so the detail of meal slot n is field 21 + n: "d-soup" at 22
  // belongs to Soup at 1. Week 19730 shows that a shorter line is allowed.
  return "Extra+\nStew;beef\nPie;apple"
         "\nSnack+\n19723;1.0.0;Apple;1.0.1;Pear\n19730;3.0.0;Nuts"
         "\nSnackDetail+\n19723;1.0.0;green;1.0.1;ripe"
         "\nWeekPlan+\n19723;" +
         slots({{0, "Oats"}, {1, "Soup"}, {2, "Roast"}, {21, "d-oats"}, {22, "d-soup"},
                {23, "d-roast"}},
               42) +
         "\n19730;Eggs"
         "\nRules+\n1;2;3;4;5;6;7;8\na;b;c;d;e;f;g;h"
         "\nShoppingItems+\nMilk;2\nBread;1;x"
         "\nStores+\nAldi\n  Lidl  \nnull"
         "\nFridgeItems+\nEgg;6;;\nMilk;1;;";
}

// Stored texts win slot by slot, and a detail stays with its meal: Pancakes keeps "d-pancakes"
// while slots 1 and 2 take both meal and detail from the payload. A snack position stored with an
// empty text counts as free, so 1.0.1 becomes Pear.
TEST(ApplyInitialState, FillsOnlyWhatTheStoreLacks) {
  MealPlan plan;
  plan.mealPlan[kWeek] = week({{0, "Pancakes"}});
  plan.detailPlan[kWeek] = week({{0, "d-pancakes"}});
  plan.snackPlan[kWeek] = {{"1.0.0", "Banana"}, {"1.0.1", ""}};
  plan.snackPlanDetail[kWeek] = {{"1.0.0", "yellow"}};
  plan.extras = {"Stew"};
  plan.extraDetails = {"mine"};
  plan.mealRules = {{"1", "2", "3", "4", "5", "6", "7", "8"}};
  plan.shoppingList = {{"Milk", "1"}};
  plan.stores = {"Aldi"};
  applyInitialState(initialPayload(), plan, -1);

  EXPECT_EQ(plan.mealPlan.at(kWeek), week({{0, "Pancakes"}, {1, "Soup"}, {2, "Roast"}}));
  EXPECT_EQ(plan.detailPlan.at(kWeek), week({{0, "d-pancakes"}, {1, "d-soup"}, {2, "d-roast"}}));
  EXPECT_EQ(plan.mealPlan.at(kWeek + 7), week({{0, "Eggs"}}));
  EXPECT_EQ(plan.snackPlan.at(kWeek), (store::SnackWeek{{"1.0.0", "Banana"}, {"1.0.1", "Pear"}}));
  EXPECT_EQ(plan.snackPlanDetail.at(kWeek),
            (store::SnackWeek{{"1.0.0", "yellow"}, {"1.0.1", "ripe"}}));
  EXPECT_EQ(plan.snackPlan.at(kWeek + 7), (store::SnackWeek{{"3.0.0", "Nuts"}}));
  EXPECT_EQ(plan.extras, TextList({"Stew", "Pie"}));
  EXPECT_EQ(plan.extraDetails, TextList({"mine", "apple"}));
  // The first received rule equals the stored one and is not added twice.
  EXPECT_EQ(plan.mealRules, (store::Rows{{"1", "2", "3", "4", "5", "6", "7", "8"},
                                         {"a", "b", "c", "d", "e", "f", "g", "h"}}));
  // Milk is already listed, so its received quantity is ignored. A row of three fields, such as
  // Bread, is padded to four.
  EXPECT_EQ(plan.shoppingList, (store::Rows{{"Milk", "1"}, {"Bread", "1", "x", ""}}));
  EXPECT_EQ(plan.stores, TextList({"Aldi", "Lidl"}));
  EXPECT_EQ(plan.fridgeList, (store::Rows{{"Egg", "6", "", ""}, {"Milk", "1", "", ""}}));
}

TEST(ApplyInitialState, MissingMarkerChangesNothing) {
  MealPlan plan;
  std::string payload = initialPayload();
  // Eight characters are the newline and "Stores+", so the store names now follow the shopping
  // items directly. Nothing at all may be applied, not even the sections before the gap.
  payload.erase(payload.find("\nStores+"), 8);
  applyInitialState(payload, plan, -1);
  EXPECT_TRUE(plan.mealPlan.empty());
  EXPECT_TRUE(plan.extras.empty());
  EXPECT_TRUE(plan.shoppingList.empty());
}

// Fault: with a sender whose first day differs, the re-key carried a lone
// detail (or a meal) into a neighbouring week, and "INITIAL" merged that week
// padded with 21 empty texts, wiping every stored detail whose meal was empty.
TEST(ApplyInitialState, SplitWeekNeverWipesStoredDetails) {
  struct Case {
    const char* name;
    std::string weekLine;  // the sender's week 19723, first day 0
    std::string carriedMeal;  // a meal the split brings into the stored week
  };
  // The 39 separators put "moved" in field 39, which is detail slot 18 and lands in slot 0 of the
  // next week. In the second case meal slot 19 and its detail in field 40 land in slot 1 there.
  const Case cases[] = {
      {"a lone detail moves over", "19723;Eggs" + std::string(39, ';') + "moved;;", ""},
      {"a meal moves over", "19723;" + slots({{19, "Late"}, {40, "late-detail"}}, 42), "Late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MealPlan plan;
    plan.firstDateOfWeek = 6;
    plan.mealPlan[kWeek + 7] = week({{0, "Soup"}});
    // The meal in slot 4 is empty on purpose: a detail without a meal is what a merge with a blank
    // week would overwrite.
    plan.detailPlan[kWeek + 7] = week({{4, "keep me"}});
    const std::string payload = "Extra+\nSnack+\nSnackDetail+\nWeekPlan+\n" + c.weekLine +
                                "\nRules+\nShoppingItems+\nStores+\nFridgeItems+";
    applyInitialState(payload, plan, 0);
    EXPECT_EQ(plan.detailPlan.at(kWeek + 7)[4], "keep me");
    const TextList& meals = plan.mealPlan.at(kWeek + 7);
    EXPECT_EQ(meals[0], "Soup");
    // A merged week has 21 texts, so subtracting the empty ones leaves the meals: Soup alone, or
    // Soup and the one carried over.
    const size_t nonEmpty = 21 - static_cast<size_t>(std::count(meals.begin(), meals.end(), ""));
    EXPECT_EQ(nonEmpty, c.carriedMeal.empty() ? 1u : 2u);
    if (!c.carriedMeal.empty()) {
      EXPECT_NE(std::find(meals.begin(), meals.end(), c.carriedMeal), meals.end());
    }
  }
}

// Inbox payloads come from other devices: ten megabytes in one line, or in
// many short lines, go through every applier without harm.
TEST(Appliers, TenMegabytePayloads) {
  // This gives one line of ten million empty fields, while manyLines gives about 435,000 lines of
  // 23 characters for the same week.
  const std::string oneLine(10'000'000, ';');
  std::string manyLines;
  while (manyLines.size() < 10'000'000) manyLines += "\n19723;a;b#SEMICOLON#;c";
  const char* prefixes[] = {"Extra+", "WeekPlan+1+", "Snack+1+", "Notes+", "ShoppingItems+",
                            "Recipe+"};
  // The list holds pointers because an initializer_list of strings would copy both bodies.
  for (const std::string* body : std::initializer_list<const std::string*>{&oneLine, &manyLines}) {
    for (const char* prefix : prefixes) {
      SCOPED_TRACE(prefix);
      const std::string payload = prefix + *body;
      // Every applier gets every payload, including those with a foreign prefix. The plan is new
      // for each payload but shared by the appliers, so they also run on what the earlier ones
      // left behind.
      MealPlan plan;
      applyFullState(payload, plan, 0);
      applyInitialState(payload, plan, 0);
      applyWeekPlanChanges(payload, plan, 0);
      applySnackPlanChanges(payload, plan, 0);
      applyExtrasChanges(payload, plan);
      applyNotes(payload, plan, 0);
      applyRules(payload, plan);
      applyShoppingChanges(payload, plan);
      applyRecipeChanges(payload, plan);
      // Dishes and details must stay paired by index whatever came in.
      EXPECT_EQ(plan.extras.size(), plan.extraDetails.size());
    }
  }
}

}  // namespace
}  // namespace mensaro::sync
