// Fuzz target for the change-message appliers. The first byte picks the
// message type (the nine appliers, or a whole inbox given as JSON that goes
// through the batch filter and the dispatch table), the second the sender's
// first day of the week (including values out of range); the rest is the
// payload. Every input must be applied without a crash, a hang or unbounded
// memory, must keep the reserve dishes and their details parallel, and the
// resulting store must turn into JSON.

#include "platform/cloud/cloud_value.h"
#include "store/meal_plan.h"
#include "store/store_json.h"
#include "sync/appliers.h"
#include "sync/catch_up.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mensaro;

namespace {

void fillStore(store::MealPlan& plan, long long firstDay) {
  plan.firstDateOfWeek = firstDay;
  plan.mealPlan[19723] = store::TextList(21);
  plan.mealPlan[19723][0] = "Oats";
  plan.detailPlan[19723] = store::TextList(21);
  plan.mealPlan[19730] = {"short"};  // a list shorter than a week
  plan.snackPlan[19723] = {{"1.0.0", "Apple"}, {"bad", "key"}};
  plan.snackPlanDetail[19723] = {{"1.0.0", "red"}};
  plan.dailyNotes[19723] = {"note"};
  plan.extras = {"Pie", "Stew"};
  plan.extraDetails = {"crust", ""};
  plan.mealRules = {{"1", "2", "3", "4", "5", "6", "7", "8"}};
  plan.shoppingList = {{"Milk", "2 l"}};
  plan.shoppingPricing = {{"Milk", "l", 1.2}};
  plan.stores = {"Aldi"};
  plan.suggestions = {"Soup"};
  plan.recipeRatings = {{"Soup", 3}};
}

cloud::CloudValue toCloudValue(const nlohmann::json& json, int depth) {
  if (depth > 6) return {};
  if (json.is_string()) return cloud::CloudValue(json.get<std::string>());
  if (json.is_number_integer()) return cloud::CloudValue(json.get<std::int64_t>());
  if (json.is_object()) {
    cloud::CloudValue::Map map;
    for (auto it = json.begin(); it != json.end(); ++it) {
      map.emplace(it.key(), toCloudValue(it.value(), depth + 1));
    }
    return cloud::CloudValue(std::move(map));
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % 10;
  const long long firstDay = static_cast<long long>(data[1] % 20) - 10;
  const std::string_view payload(reinterpret_cast<const char*>(data + 2), size - 2);

  store::MealPlan plan;
  fillStore(plan, data[1] % 2 ? 6 : 0);
  switch (kind) {
    case 0: sync::applyFullState(payload, plan, firstDay); break;
    case 1: sync::applyInitialState(payload, plan, firstDay); break;
    case 2: sync::applyWeekPlanChanges(payload, plan, firstDay); break;
    case 3: sync::applySnackPlanChanges(payload, plan, firstDay); break;
    case 4: sync::applyExtrasChanges(payload, plan); break;
    case 5: sync::applyNotes(payload, plan, firstDay); break;
    case 6: sync::applyRules(payload, plan); break;
    case 7: sync::applyShoppingChanges(payload, plan); break;
    case 8: sync::applyRecipeChanges(payload, plan); break;
    default: {
      auto json = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
      if (json.is_discarded()) return 0;
      auto inbox = std::make_shared<const cloud::CloudValue>(toCloudValue(json, 0));
      const auto batch = sync::buildMessageBatch(inbox, {"you", ""});
      sync::applyMessageBatch(plan, batch, [](store::MealPlanPtr result, bool) {
        if (result->extras.size() != result->extraDetails.size()) __builtin_trap();
        store::storeJson(*result);
      });
      return 0;
    }
  }
  if (plan.extras.size() != plan.extraDetails.size()) __builtin_trap();
  store::storeJson(plan);
  return 0;
}
