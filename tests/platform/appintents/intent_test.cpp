/*
 * Checks that an intent value survives conversion to JSON and back, and that a registry runs the
 * function registered under the type an intent names. The JSON tests pass values through
 * intentToJson and intentFromJson and compare what comes out. The registry tests first register
 * lambdas, then call perform and look at the returned status and at what the lambdas recorded.
 * Each test builds its own values or registry, so no state passes from one test to the next.
 */
#include "platform/appintents/intent_registry.h"
#include "platform/appintents/intent_value.h"

#include <gtest/gtest.h>

namespace mensaro::appintents {
namespace {

TEST(IntentValueJson, RoundTripsTypeAndParameters) {
  const IntentValue cases[] = {
      {"MediumSwitchDayIntent", {{"next", true}}},
      {"ShoppingScrollIntent", {{"next", false}}},
      {"LargeSwitchDayIntent", {}},
  };
  for (const auto& intent : cases) {
    // Declared inside the loop, so a value left by an earlier case cannot make a later one pass.
    IntentValue back;
    ASSERT_TRUE(intentFromJson(intentToJson(intent), back)) << intentToJson(intent);
    EXPECT_EQ(back, intent);
  }
  // Pins the exact text as well: no spaces, and the keys in sorted order, "parameters" before
  // "type".
  EXPECT_EQ(intentToJson(cases[0]), R"({"parameters":{"next":true},"type":"MediumSwitchDayIntent"})");
}

TEST(IntentValueJson, RejectsBadInputAndKeepsTheOldValue) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {"", "malformed"},
      {"{\"type\":", "malformed"},
      {"[]", "not an object"},
      {"{}", "type"},
      {R"({"type":""})", "type"},
      {R"({"type":3})", "type"},
      {R"({"type":"X","parameters":[]})", "parameters"},
      {R"({"type":"X","parameters":{"next":1}})", "next: not a Boolean"},
  };
  for (const auto& c : cases) {
    // The target starts filled so that a failed parse which changed its type would show. In the
    // last case the type "X" is well formed and only the parameter is bad, yet the old type must
    // stay.
    IntentValue value{"Kept", {{"next", true}}};
    foundation::Status status = intentFromJson(c.json, value);
    EXPECT_FALSE(status) << c.json;
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
    EXPECT_EQ(value.type, "Kept");
  }
}

TEST(IntentValue, AbsentParameterHasNoValue) {
  IntentValue intent{"ShoppingScrollIntent", {}};
  EXPECT_FALSE(intent.parameter("next").has_value());
  intent.parameters["next"] = false;
  // False only matches a parameter that is present, so this also tells a stored false from an
  // absent one.
  EXPECT_EQ(intent.parameter("next"), false);
}

TEST(IntentRegistry, PerformsTheFunctionOfTheType) {
  IntentRegistry registry;
  std::vector<IntentValue> ran;
  registry.registerIntent("MediumSwitchDayIntent", [&](const IntentValue& intent) {
    ran.push_back(intent);
    return foundation::Status::success();
  });
  registry.registerIntent("Failing", [](const IntentValue&) {
    return foundation::Status::failure("no day holder");
  });

  IntentValue tap{"MediumSwitchDayIntent", {{"next", true}}};
  EXPECT_TRUE(registry.perform(tap));
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], tap);

  foundation::Status failed = registry.perform({"Failing", {}}).status;
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.message, "no day holder");

  foundation::Status unknown = registry.perform({"NoSuchIntent", {}}).status;
  EXPECT_FALSE(unknown);
  EXPECT_EQ(unknown.message, "unknown intent type: NoSuchIntent");
  // Neither the failing nor the unknown intent may have reached the first lambda.
  EXPECT_EQ(ran.size(), 1u);
  // Sorted by name, not by registration: "Failing" was registered second.
  EXPECT_EQ(registry.types(), (std::vector<std::string>{"Failing", "MediumSwitchDayIntent"}));
}

TEST(IntentRegistry, PerformMayRegisterAnotherIntent) {
  // A perform function that touches the registry must not deadlock on it.
  IntentRegistry registry;
  registry.registerIntent("First", [&](const IntentValue&) {
    registry.registerIntent("Second", [](const IntentValue&) { return foundation::Status::success(); });
    return registry.perform({"Second", {}});
  });
  EXPECT_TRUE(registry.perform({"First", {}}));
  EXPECT_TRUE(registry.contains("Second"));
}

}  // namespace
}  // namespace mensaro::appintents
