// The cloud backup of the large household: building the record an upload
// writes (23 serialized files) and reading a downloaded record back into the
// texts a restore writes. The restore's file writes and load are those of
// save_bench and load_bench.
//
// Counters: the record's text bytes ("bytes") and throughput.

#include "bench/bench_setup.h"
#include "bench/fixture_generator.h"
#include "store/meal_plan.h"
#include "sync/cloud_backup.h"

#include <benchmark/benchmark.h>

namespace mensaro::sync {
namespace {

struct Household {
  bench::ScratchHome home{"backup-bench"};
  store::MealPlanPtr store;
  cloud::CloudValue record;
  size_t bytes = 0;

  Household() {
    const auto source = home.root() / "source";
    bench::writeHousehold(source, bench::Household::large);
    store = bench::loadFolder(source, home.dispatcher());
    record = backupRecord(*store);
    for (const auto& [key, value] : *record.map()) {
      if (value.text()) bytes += value.text()->size();
    }
  }
};

Household& largeHousehold() {
  static Household household;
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
