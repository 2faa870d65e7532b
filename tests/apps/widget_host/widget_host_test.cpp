// widget-host end to end: real extension processes over pipes, a temporary
// root, plan files in the extensions' own documents folders.

#include "calendar/my_date_picker.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/paths.h"
#include "tests/day_widget/plan_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mensaro::widget_host {
namespace {

using calendar::MyDatePicker;
using json = nlohmann::ordered_json;

struct HostRun {
  int status = -1;
  std::string out, err;
  std::vector<json> lines() const {
    std::vector<json> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) result.push_back(json::parse(line));
    return result;
  }
};

class WidgetHostTest : public ::testing::Test {
 protected:
  HostRun host(const std::string& args, const std::string& script = "") {
    const auto scriptFile = env_.home / "script.txt";
    std::ofstream(scriptFile) << script;
    const auto out = env_.home / "out.txt", err = env_.home / "err.txt";
    const std::string command = std::string(MENSARO_WIDGET_HOST) + " " + args + " < " +
                                scriptFile.string() + " > " + out.string() + " 2> " + err.string();
    HostRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream o(out), e(err);
    std::stringstream os, es;
    os << o.rdbuf();
    es << e.rdbuf();
    run.out = os.str();
    run.err = es.str();
    return run;
  }

  void writeDayPlan() {
    const auto now = std::chrono::system_clock::now();
    const long long week = MyDatePicker::epochDay(now) - MyDatePicker::mondayOffset(now);
    testing::PlanFiles plan;
    plan.fillWeeks(week - 7, week + 14, 0);
    plan.write(foundation::kDayWidgetBundleId);
  }

  static long long epochDayOf(const json& time) {
    const auto t = foundation::parseDateArgument(time.get<std::string>());
    EXPECT_TRUE(t.has_value()) << time;
    return t ? MyDatePicker::epochDay(*t) : 0;
  }
  static const json& entryOf(const json& timeline) { return timeline.at("entries").at(0).at("entry"); }

  testing::WidgetTestEnvironment env_;
};

TEST_F(WidgetHostTest, TimelineOfTodayFromTheCommandLine) {
  writeDayPlan();
  const HostRun run = host("timeline day --family large --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const json timeline = json::parse(run.out);
  EXPECT_EQ(timeline["policy"], "atEnd");
  const json& entry = entryOf(timeline);
  const long long today = epochDayOf(entry["selectedDay"]);
  EXPECT_EQ(entry["breakfast"], "B" + std::to_string(today));
  EXPECT_EQ(entry["snacks1"], json({"first" + std::to_string(today), "second" + std::to_string(today)}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "breakfast", "lunch", "dinner", "snacks0",
                                            "snacks1", "snacks2", "snacks3", "selectedDay"}));
}

TEST_F(WidgetHostTest, SessionStepsDaysPerFamilyAndBackToToday) {
  // One tap per family: a second tap within the extension's 100 ms guard is
  // ignored by design (checked with virtual time in the provider's tests), and
  // the extension here runs on real time.
  writeDayPlan();
  const HostRun run = host("session",
                       "timeline day medium\n"
                       "tap day medium next\n"
                       "timeline day medium\n"
                       "tap day large prev\n"
                       "wait 0\n"
                       "# a comment and a blank line\n"
                       "\n"
                       "timeline day medium\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 5u) << run.out;
  const long long today = epochDayOf(entryOf(lines[0])["selectedDay"]);
  const json& moved = entryOf(lines[1]);
  EXPECT_EQ(epochDayOf(moved["selectedDay"]), today + 1);
  EXPECT_EQ(moved["dinner"], "D" + std::to_string(today + 1));
  EXPECT_EQ(epochDayOf(entryOf(lines[2])["selectedDay"]), today);  // the next one: today
  EXPECT_EQ(entryOf(lines[3])["lunch"], "L" + std::to_string(today - 1));  // large, one back
  EXPECT_EQ(epochDayOf(entryOf(lines[3])["selectedDay"]), today - 1);
  EXPECT_EQ(entryOf(lines[4])["breakfast"], "B" + std::to_string(today));  // medium untouched
}

TEST_F(WidgetHostTest, CartTimelineIsDeduplicatedInOrder) {
  {
    std::ofstream list(foundation::paths::documentsDirectory(foundation::kCartWidgetBundleId) /
                       "shoppingList.csv");
    for (int copy = 0; copy < 2; ++copy) {
      for (int i = 0; i < 25; ++i) list << "\nitem" << i << ";Dairy;" << i + 1 << ";";
    }
  }
  const HostRun run = host("session",
                       "timeline cart large\n"
                       "tap cart large next\n"
                       "snapshot cart large\n"
                       "placeholder cart\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 4u) << run.out;
  const json& items = entryOf(lines[0])["shoppingItems"];
  ASSERT_EQ(items.size(), 25u);
  EXPECT_EQ(items[0][0], "item0");
  EXPECT_EQ(items[24][0], "item24");
  EXPECT_TRUE(lines[1]["policy"].contains("after"));
  EXPECT_EQ(lines[2]["entry"]["shoppingItems"].size(), 25u);
  EXPECT_EQ(lines[3]["entry"]["shoppingItems"], json({{"grocery"}}));
}

TEST_F(WidgetHostTest, BadInputGetsOneClearLineAndTheSessionGoesOn) {
  HostRun run = host("timeline fridge --json");
  EXPECT_NE(run.status, 0);
  run = host("timeline cart --family medium");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("no medium family"), std::string::npos) << run.err;

  run = host("session", "dance\ntap day medium sideways\nwait forever\ntimeline day medium\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.lines().size(), 1u) << run.out;
  EXPECT_NE(run.err.find("line 1"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace mensaro::widget_host
