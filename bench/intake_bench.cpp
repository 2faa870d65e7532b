// The companion taking in its inbox, against one load of the same household
// in the same run. The inbox holds 100 "FULL" messages of the generated large
// household (ten years of weekly plans), one meal changed before each, from
// one member, in an embedded cloud file. BM_TakeIn runs the whole intake onto
// a copy of the loaded store: the inbox read without its messages, the replay
// (reading the messages it needs one at a time), the save of the 26 plan
// files and the shared-suite backups, and the removal of the 100 records.
// Setting the inbox and the store up again is not timed. Its counter
// load_ratio is the intake's mean time over BM_LoadAll's; the aim is at most 2.
//
//   build/bench/intake_bench [--benchmark_filter=...]

#include "bench/bench_setup.h"
#include "bench/fixture_generator.h"
#include "platform/cloud/cloud_database.h"
#include "platform/cloud/cloud_value.h"
#include "store/meal_plan.h"
#include "sync/inbox_intake.h"
#include "sync/message.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace mensaro;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFullMessages = 100;

struct Fixture {
  bench::ScratchHome home{"intake-bench"};
  fs::path folder;
  store::MealPlanPtr receiver;
  cloud::CloudValue inbox;
  std::size_t payloadBytes = 0;
  std::unique_ptr<cloud::CloudDatabase> database;
  double loadSeconds = 0;  // the fastest of three loads

  Fixture() {
    folder = home.root() / "large";
    bench::writeHousehold(folder, bench::Household::large);
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      receiver = bench::loadFolder(folder, home.dispatcher());
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (i == 0 || seconds < loadSeconds) loadSeconds = seconds;
    }
    receiver->firstDateOfWeek = 0;
    receiver->uid = "me";
    receiver->connections = {"you"};

    // The sender: the same household, one meal changed before every save.
    store::MealPlanPtr sender = bench::loadFolder(folder, home.dispatcher());
    cloud::CloudValue::Map records;
    long long timestamp = 1704276000000;
    for (int i = 0; i < kFullMessages; ++i, timestamp += 60000) {
      auto& week = sender->mealPlan.rbegin()->second;
      week[static_cast<std::size_t>(i) % week.size()] = "Save " + std::to_string(i);
      sync::MessageRecord record{sync::fullPayload(*sender), timestamp, sync::kFull, "you", 0};
      payloadBytes += record.message.size();
      char key[32];
      std::snprintf(key, sizeof key, "-push%06d", i);
      records.emplace(key, record.toCloudValue());
    }
    inbox = cloud::CloudValue(std::move(records));
    database = cloud::CloudDatabase::open(
        cloud::CloudLocation::embeddedFile((home.root() / "cloud.sqlite").string()));
  }

  cloud::CloudRef inboxRef() const { return database->reference().child(sync::kMessagesNode).child("me"); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_LoadAll(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    store::MealPlanPtr loaded = bench::loadFolder(f.folder, f.home.dispatcher());
    benchmark::DoNotOptimize(loaded->mealPlan.size());
  }
}

void BM_TakeIn(benchmark::State& state) {
  Fixture& f = fixture();
  double timedSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.inboxRef().setValue(f.inbox);
    f.database->flush();
    store::MealPlanPtr live = f.receiver->makeSnapshot();
    state.ResumeTiming();

    const auto start = Clock::now();
    std::optional<sync::IntakeReport> report;
    sync::takeInInbox(live, f.database->reference(), [&](sync::IntakeReport r) { report = std::move(r); });
    while (!report) {
      f.database->flush();
      f.home.dispatcher().drain();
    }
    timedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (report->totalTakenIn() != kFullMessages || report->problem) {
      state.SkipWithError("the intake did not take in the whole inbox");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payloadBytes));
  state.counters["payload_MB"] = static_cast<double>(f.payloadBytes) / 1e6;
  state.counters["load_ratio"] = timedSeconds / static_cast<double>(state.iterations()) / f.loadSeconds;
}

BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond);
// Real time: the reads and removals run on the cloud database's thread.
BENCHMARK(BM_TakeIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
