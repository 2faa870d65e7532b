// The cloud backup of the large household: building the record an upload
// writes (23 serialized files) and reading a downloaded record back into the
// texts a restore writes. The restore's file writes and load are those of
// save_bench and load_bench.
//
// Counters: the record's text bytes ("bytes") and throughput.

#include "bench/fixture_generator.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "store/meal_plan.h"
#include "sync/cloud_backup.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace mensaro::sync {
namespace {

struct Household {
  std::filesystem::path root;
  store::MealPlanPtr store;
  cloud::CloudValue record;
  size_t bytes = 0;
  ~Household() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

Household& largeHousehold() {
  static Household household = [] {
    Household h;
    char pattern[] = "/tmp/mensaro-backup-bench-XXXXXX";
    h.root = ::mkdtemp(pattern);
    ::setenv("MENSARO_HOME", h.root.c_str(), 1);
    const auto source = h.root / "source";
    bench::writeHousehold(source, bench::Household::large);
    auto& dispatcher = dispatch::ManualDispatcher::install();
    auto holder = store::MealPlan::create();
    holder->loadAll([&](store::LoadOutcome outcome) { h.store = outcome.loaded; }, source);
    dispatcher.runUntilIdle();
    h.record = backupRecord(*h.store);
    for (const auto& [key, value] : *h.record.map()) {
      if (value.text()) h.bytes += value.text()->size();
    }
    return h;
  }();
  return household;
}

void report(benchmark::State& state, size_t bytes) {
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_BackupRecord(benchmark::State& state) {
  auto& h = largeHousehold();
  for (auto _ : state) benchmark::DoNotOptimize(backupRecord(*h.store));
  report(state, h.bytes);
}
BENCHMARK(BM_BackupRecord)->Unit(benchmark::kMillisecond);

void BM_ReadBackupRecord(benchmark::State& state) {
  auto& h = largeHousehold();
  for (auto _ : state) benchmark::DoNotOptimize(readBackupRecord(*h.record.map(), 0, 0));
  report(state, h.bytes);
}
BENCHMARK(BM_ReadBackupRecord)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mensaro::sync

BENCHMARK_MAIN();
