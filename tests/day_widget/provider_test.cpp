// The day widget's provider and switch-day intents under virtual time: which
// day a timeline shows, how taps move it, and what the entry holds.

#include "day_widget/day_holder.h"
#include "day_widget/household_catch_up.h"
#include "day_widget/mensaro_widget.h"
#include "day_widget/provider.h"
#include "day_widget/switch_day_intent.h"
#include "platform/appintents/intent_registry.h"
#include "platform/foundation/calendar.h"
#include "tests/day_widget/plan_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace mensaro::day_widget {
namespace {

using calendar::MyDatePicker;
using foundation::Calendar;
using widgetkit::WidgetFamily;
using namespace std::chrono_literals;

// A tap moves a holder's day and marks it; the next timeline reads that day's plan files and
// clears the mark. All of it runs on the virtual dispatcher, so a test decides when queued work
// and timers run.
class DayProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is installed before the holders are reset, so that the holders start at the
    // virtual time.
    dispatcher_ = &dispatch::ManualDispatcher::install(start_);
    // The bundle identifier selects the documents directory; writePlan writes to the same one.
    foundation::setBundleIdentifier(foundation::kDayWidgetBundleId);
    resetDayHoldersForTesting();
    setHouseholdCatchUp({});
  }
  void TearDown() override {
    setHouseholdCatchUp({});
    // Work and guard timers still queued run here, while the temporary home and the environment
    // exist; the members are destroyed after TearDown.
    dispatcher_->runUntilIdle();
  }

  // Plan for the weeks from two before to three after the start.
  void writePlan(int shift = 0) {
    // The Monday of the start's week: for Wednesday 3 January 2024 that is 19725 - 2 = 19723, so
    // the plan covers keys 19709 to 19744. The shift changes only which days the texts in a week
    // are named after, not the keys.
    const long long week = MyDatePicker::epochDay(start_) - MyDatePicker::mondayOffset(start_);
    plan_.fillWeeks(week - 14, week + 21, shift);
    plan_.write(foundation::kDayWidgetBundleId);
  }

  SimpleEntry timeline(WidgetFamily family, widgetkit::TimelineReloadPolicy* policy = nullptr) {
    std::optional<widgetkit::Timeline<SimpleEntry>> result;
    provider_.getTimeline({family, false}, [&](auto t) { result = std::move(t); });
    // The callback writes to a local variable, so the work must finish before this function
    // returns. Draining runs queued work without moving the clock.
    dispatcher_->drain();
    EXPECT_TRUE(result.has_value());
    // A missing result is reported above as a failure; returning an empty entry avoids reading an
    // empty optional.
    if (!result) return {};
    EXPECT_EQ(result->entries.size(), 1u);
    if (policy) *policy = result->policy;
    return result->entries.empty() ? SimpleEntry{} : result->entries.front();
  }

  SimpleEntry snapshot(WidgetFamily family) {
    std::optional<SimpleEntry> result;
    provider_.getSnapshot({family, false}, [&](SimpleEntry e) { result = std::move(e); });
    dispatcher_->drain();
    EXPECT_TRUE(result.has_value());
    return result.value_or(SimpleEntry{});
  }

  static std::string day(Time t) { return std::to_string(MyDatePicker::epochDay(t)); }
  Time daysFromStart(int n) const { return Calendar::current().addingDays(start_, n); }

  testing::WidgetTestEnvironment env_;
  // Must stay below env_: 11:00 local time depends on the time zone that env_ sets.
  Time start_ = dispatch::ManualDispatcher::defaultStart();  // Wed 3 Jan 2024 11:00
  dispatch::ManualDispatcher* dispatcher_ = nullptr;
  testing::PlanFiles plan_;
  Provider provider_;
};

TEST_F(DayProviderTest, PlaceholderIsFixedAndLoadsNothing) {
  // The placeholder takes its day from the shared holder, even for a family with a holder of its
  // own.
  sharedDayHolder().day = daysFromStart(-4);
  const SimpleEntry e = provider_.placeholder({WidgetFamily::systemMedium, false});
  EXPECT_EQ(e, (SimpleEntry{start_, "breakfast", "lunch", "dinner", {}, {"snack"}, {}, {},
                            daysFromStart(-4)}));
  EXPECT_EQ(dispatcher_->pendingCount(), 0u);
}

TEST_F(DayProviderTest, TimelineShowsTodayTwoHoursAheadWithReloadAtEnd) {
  writePlan();
  // Starts as a policy other than the expected one, so the check fails if the timeline's policy is
  // not copied out.
  widgetkit::TimelineReloadPolicy policy = widgetkit::TimelineReloadPolicy::never();
  const SimpleEntry e = timeline(WidgetFamily::systemMedium, &policy);
  EXPECT_EQ(e.date, start_ + 7200s);
  EXPECT_EQ(policy, widgetkit::TimelineReloadPolicy::atEnd());
  EXPECT_EQ(e.selectedDay, start_);
  EXPECT_EQ(e.breakfast, "B" + day(start_));
  EXPECT_EQ(e.lunch, "L" + day(start_));
  EXPECT_EQ(e.dinner, "D" + day(start_));
  EXPECT_EQ(e.snacks0, std::vector<std::string>{"S" + day(start_)});
  // Orders 2 and 10 in numeric, not text, order.
  EXPECT_EQ(e.snacks1, (std::vector<std::string>{"first" + day(start_), "second" + day(start_)}));
  EXPECT_TRUE(e.snacks2.empty());
  EXPECT_TRUE(e.snacks3.empty());
}

TEST_F(DayProviderTest, TapThenTimelineShowsTheMovedDayAndTheNextTimelineToday) {
  writePlan();
  EXPECT_EQ(timeline(WidgetFamily::systemMedium).breakfast, "B" + day(start_));

  // The mark set by the tap tells the next timeline to keep the moved day. That timeline uses the
  // mark up, so the one after it returns to the current time.
  MediumSwitchDayIntent(true).perform();
  EXPECT_TRUE(dayHolder("medium").didAction);
  const SimpleEntry moved = timeline(WidgetFamily::systemMedium);
  EXPECT_EQ(moved.selectedDay, daysFromStart(1));
  EXPECT_EQ(moved.breakfast, "B" + day(daysFromStart(1)));
  EXPECT_FALSE(dayHolder("medium").didAction);

  // Moving the clock shows that the day is taken anew from the current time and is not simply put
  // back to the start.
  dispatcher_->advance(1h);
  const SimpleEntry back = timeline(WidgetFamily::systemMedium);
  EXPECT_EQ(back.selectedDay, start_ + 1h);
  EXPECT_EQ(back.breakfast, "B" + day(start_));
}

TEST_F(DayProviderTest, TapsInQuickSuccessionMoveOnceAfterTheGuardTwice) {
  struct Case {
    std::chrono::milliseconds gap;
    int days;
  } cases[] = {{50ms, 1}, {99ms, 1}, {100ms, 2}, {200ms, 2}};
  // The guard lasts exactly 100 ms: a second tap at 99 ms is dropped, one at 100 ms counts,
  // because the timer due at that moment has already run.
  for (const auto& c : cases) {
    resetDayHoldersForTesting();
    dispatcher_->runUntilIdle();
    const Time before = dayHolder("medium").day;
    MediumSwitchDayIntent(true).perform();
    dispatcher_->advance(c.gap);
    MediumSwitchDayIntent(true).perform();
    EXPECT_EQ(dayHolder("medium").day, Calendar::current().addingDays(before, c.days))
        << c.gap.count() << " ms";
    EXPECT_TRUE(dayHolder("medium").didAction);
    dispatcher_->advance(100ms);
    EXPECT_FALSE(dayHolder("medium").isUpdating);
  }
}

TEST_F(DayProviderTest, MediumAndLargeKeepSeparateDays) {
  writePlan();
  LargeSwitchDayIntent(false).perform();
  dispatcher_->advance(200ms);
  LargeSwitchDayIntent(false).perform();
  // Read after the 200 ms between the taps. Medium and small follow the current time, while large
  // keeps the time of day it had at the start, two days back.
  const Time now = dispatcher_->now();
  EXPECT_EQ(timeline(WidgetFamily::systemMedium).breakfast, "B" + day(now));
  const SimpleEntry large = timeline(WidgetFamily::systemLarge);
  EXPECT_EQ(large.breakfast, "B" + day(daysFromStart(-2)));
  EXPECT_EQ(large.selectedDay, daysFromStart(-2));
  // Families without a holder of their own share one; it never moves.
  EXPECT_EQ(timeline(WidgetFamily::systemSmall).selectedDay, now);
}

TEST_F(DayProviderTest, SnapshotReadsTodayButReportsTheHoldersDay) {
  writePlan();
  MediumSwitchDayIntent(true).perform();
  const SimpleEntry e = snapshot(WidgetFamily::systemMedium);
  EXPECT_EQ(e.date, start_);
  // Texts and selected day differ here on purpose: the snapshot reads the plan for the current day
  // and only passes on the day the tap reached.
  EXPECT_EQ(e.breakfast, "B" + day(start_));
  EXPECT_EQ(e.selectedDay, daysFromStart(1));
  EXPECT_TRUE(dayHolder("medium").didAction);  // a snapshot leaves the holder alone
}

TEST_F(DayProviderTest, DayStepsAcrossWeekMonthAndDaylightSavingChanges) {
  // Each row: the start, the first day of the week in the shared suite, and
  // taps forward (positive) or back; the entry must name the day reached.
  struct Case {
    const char* name;
    int y, m, d, hour;
    int firstDay;  // -1: none stored
    int taps;
  } cases[] = {
      {"month change", 2024, 1, 31, 11, -1, 2},
      {"year change backwards", 2024, 1, 1, 11, -1, -1},
      {"Sunday-first week", 2024, 1, 6, 11, 6, 1},
      {"Wednesday-first week", 2024, 1, 9, 11, 2, 1},
      {"spring forward at night", 2024, 3, 30, 23, -1, 2},
      {"spring forward just after midnight", 2024, 3, 31, 0, 6, 1},
      {"fall back", 2024, 10, 26, 22, 6, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_ = Calendar::current().date(c.y, c.m, c.d, c.hour, 30);
    // Installing again replaces the clock, so the fixture's pointer has to be taken anew before
    // anything uses it.
    dispatcher_ = &dispatch::ManualDispatcher::install(start_);
    resetDayHoldersForTesting();
    if (c.firstDay >= 0) {
      ASSERT_TRUE(env_.shared().set("FirstDayOfWeekSetting", c.firstDay).ok);
    } else {
      // The suite lives as long as the test, so the setting of an earlier row has to be removed
      // for rows that expect none.
      ASSERT_TRUE(env_.shared().remove("FirstDayOfWeekSetting").ok);
    }
    // Weeks from the previous row would stay in the maps and be written again, with days named for
    // another start of the week.
    plan_ = {};
    writePlan(c.firstDay < 0 ? 0 : (7 - c.firstDay) % 7);

    for (int i = 0; i < std::abs(c.taps); ++i) {
      LargeSwitchDayIntent(c.taps > 0).perform();
      // 150 ms is past the guard, so each tap in the loop counts.
      dispatcher_->advance(150ms);
    }
    const SimpleEntry e = timeline(WidgetFamily::systemLarge);
    const Time expected = daysFromStart(c.taps);
    EXPECT_EQ(e.selectedDay, expected);
    // Steps are calendar days, not 24 hours: from 30 March 23:30, two days on is 1 April 23:30,
    // while 48 hours would end at 00:30 on 2 April.
    EXPECT_EQ(Calendar::current().components(e.selectedDay).hour, c.hour);
    EXPECT_EQ(e.breakfast, "B" + day(expected));
    EXPECT_EQ(e.dinner, "D" + day(expected));
    EXPECT_EQ(e.snacks0, std::vector<std::string>{"S" + day(expected)});
  }
}

TEST_F(DayProviderTest, ExtraMainDishesAreAppendedToTheirMeals) {
  writePlan();
  const long long week = MyDatePicker::weekKey(start_);
  const int doa = MyDatePicker::dayOffset(start_);
  auto& texts = plan_.meals[week];
  // A week's record holds 21 meals, then 21 details in the same order. For Wednesday, offset 2,
  // the breakfast detail is at 21 + 6 = 27 and the dinner detail at 29. The lunch detail stays
  // empty, so lunch is shown unchanged.
  texts[21 + doa * 3] = "#MAIN{Toast}";
  texts[21 + doa * 3 + 2] = "#PREPTIME{10}#COOKTIME{20}#MAIN{Salad#Bread}Stir well";
  // The provider reads the files, so the changed records have to be written again.
  plan_.write(foundation::kDayWidgetBundleId);
  const SimpleEntry e = timeline(WidgetFamily::systemMedium);
  EXPECT_EQ(e.breakfast, "B" + day(start_) + " - Toast");
  EXPECT_EQ(e.lunch, "L" + day(start_));
  EXPECT_EQ(e.dinner, "D" + day(start_) + " - Salad - Bread");
}

TEST_F(DayProviderTest, NoPlanGivesEmptyMealsAndTheSelectedDay) {
  const SimpleEntry e = timeline(WidgetFamily::systemLarge);
  EXPECT_EQ(e.breakfast, "");
  EXPECT_TRUE(e.snacks0.empty() && e.snacks1.empty());
  EXPECT_EQ(e.selectedDay, start_);
}

TEST_F(DayProviderTest, HouseholdCatchUpSuppliesTheStoreWhenItApplies) {
  writePlan();
  // A catch-up that applies: it answers later, from another store.
  setHouseholdCatchUp([](store::MealPlanPtr loaded, BuildEntry build) {
    auto replayed = loaded->makeSnapshot();
    const long long week = MyDatePicker::weekKey(dispatch::now());
    replayed->mealPlan[week][MyDatePicker::dayOffset(dispatch::now()) * 3] = "Pancakes";
    // Returning true promises that `build` will be called, here only later from the queue. The
    // closure holds its own copies of `build` and the store, as it runs after the hook has
    // returned.
    dispatch::globalQueue().async([replayed, build] { build(replayed, false); });
    return true;
  });
  EXPECT_EQ(timeline(WidgetFamily::systemMedium).breakfast, "Pancakes");

  // One that does not apply leaves the loaded store to the provider.
  setHouseholdCatchUp([](store::MealPlanPtr, BuildEntry) { return false; });
  EXPECT_EQ(timeline(WidgetFamily::systemMedium).breakfast, "B" + day(start_));

  // A failed store gives empty texts but the holder's day.
  MediumSwitchDayIntent(true).perform();
  setHouseholdCatchUp([](store::MealPlanPtr, BuildEntry build) {
    build(nullptr, true);
    return true;
  });
  const SimpleEntry failed = timeline(WidgetFamily::systemMedium);
  EXPECT_EQ(failed.breakfast, "");
  EXPECT_TRUE(failed.snacks1.empty());
  EXPECT_EQ(failed.selectedDay, daysFromStart(1));
}

TEST_F(DayProviderTest, BackFromNewYearsDayIsNewYearsEve) {
  dayHolder("medium").day = Calendar::current().date(2024, 1, 1, 9);
  switchDay(false, "medium");
  const auto c = Calendar::current().components(dayHolder("medium").day);
  EXPECT_EQ(c.year, 2023);
  EXPECT_EQ(c.month, 12);
  EXPECT_EQ(c.day, 31);
  EXPECT_EQ(c.hour, 9);
}

// The host used to report every tap as performed, even the second of two
// rapid taps that the 0.1 s guard drops; the registered intent now says so.
TEST_F(DayProviderTest, ATapTheGuardDropsIsReportedAsIgnored) {
  // The registry finds intents by name, so they must be registered before the first perform.
  registerIntents();
  const appintents::IntentValue forward{"MediumSwitchDayIntent", {{"next", true}}};
  struct Step {
    dispatch::Duration after;  // virtual time before the tap
    bool ignored;
  };
  // The third tap comes 110 ms after the first but only 60 ms after the dropped one. It counts, so
  // a dropped tap does not extend the guard.
  const Step steps[] = {{std::chrono::milliseconds(0), false},
                        {std::chrono::milliseconds(50), true},
                        {std::chrono::milliseconds(60), false}};
  const Time start = dayHolder("medium").day;
  int moved = 0;
  for (const auto& step : steps) {
    dispatcher_->advance(step.after);
    const auto result = appintents::IntentRegistry::shared().perform(forward);
    // A dropped tap is still a successful call; only `ignored` tells it apart.
    ASSERT_TRUE(result) << result.status.message;
    EXPECT_EQ(result.ignored, step.ignored);
    moved += step.ignored ? 0 : 1;
  }
  EXPECT_EQ(dayHolder("medium").day, Calendar::current().addingDays(start, moved));
}

TEST_F(DayProviderTest, IntentWithoutAValueChangesNothing) {
  const Time before = dayHolder("large").day;
  LargeSwitchDayIntent().perform();
  EXPECT_EQ(dayHolder("large").day, before);
  // The mark must stay clear as well, or the next timeline would treat the holder's day as chosen
  // by a tap.
  EXPECT_FALSE(dayHolder("large").didAction);
  EXPECT_STREQ(LargeSwitchDayIntent::title, "Switch Day");
}

}  // namespace
}  // namespace mensaro::day_widget
