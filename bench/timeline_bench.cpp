// Timeline latency against running extension processes (request written ->
// reply read), and each extension's peak resident memory (VmHWM) after its
// timelines, on the typical and the large household of the load benchmark
// (bench/fixture_generator.h). Also the shopping widget's duplicate-row
// removal on long lists (linear, not quadratic).
//
//   timeline_bench [--benchmark_filter=…]
// The households are written under a temporary MENSARO_HOME.

#include "apps/widget_host/extension_process.h"
#include "bench/bench_setup.h"
#include "bench/fixture_generator.h"
#include "platform/foundation/paths.h"
#include "shopping_widget/unique_rows.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace mensaro;
namespace fs = std::filesystem;

// Temporary home for one benchmark call. It points MENSARO_HOME at the new folder, replacing any
// earlier value, so it must exist before documentsDirectory is asked for a path.
struct Root {
  fs::path path;
  Root() {
    std::string pattern = (fs::temp_directory_path() / "mensaro-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in the string's own buffer, so pattern then holds the real
    // folder name.
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    ::setenv("MENSARO_HOME", path.c_str(), 1);
  }
  ~Root() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_Timeline(benchmark::State& state, bench::Household household, const char* executable,
                 const char* bundleId, const char* family) {
  // Declared before the extension and so destroyed after it: the process object goes first, then
  // its household.
  Root root;
  bench::writeHousehold(foundation::paths::documentsDirectory(bundleId), household);
  std::string error;
  auto extension = widget_host::ExtensionProcess::start(executable, error);
  if (!extension) {
    state.SkipWithError(error.c_str());
    return;
  }
  widget_host::Json request = {{"op", "timeline"}, {"family", family}};
  for (auto _ : state) {
    auto reply = extension->request(request, error);
    // A reply without an "ok" field counts as failed too. SkipWithError only marks the run, so the
    // return is what leaves the loop.
    if (!reply || reply->value("ok", false) != true) {
      state.SkipWithError(error.empty() ? "timeline failed" : error.c_str());
      return;
    }
    benchmark::DoNotOptimize(reply);
  }
  // Read while the extension object still exists, since the figure is looked up by its pid.
  state.counters["peak_rss_MiB"] = static_cast<double>(bench::peakResidentKiB(extension->pid())) / 1024.0;
}

// Real time, because the work is done in the extension process and this process's CPU time would
// miss it.
BENCHMARK_CAPTURE(BM_Timeline, day_typical, bench::Household::typical, MENSARO_DAY_WIDGET_EXTENSION,
                  foundation::kDayWidgetBundleId, "medium")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Timeline, day_large, bench::Household::large, MENSARO_DAY_WIDGET_EXTENSION,
                  foundation::kDayWidgetBundleId, "large")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Timeline, cart_typical, bench::Household::typical, MENSARO_CART_WIDGET_EXTENSION,
                  foundation::kCartWidgetBundleId, "large")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Timeline, cart_large, bench::Household::large, MENSARO_CART_WIDGET_EXTENSION,
                  foundation::kCartWidgetBundleId, "large")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemovingDuplicateRows(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  store::Rows rows;
  for (int i = 0; i < n; ++i) {
    // For n = 1024 the multiples of 4 give 256 distinct rows and the remainders add 72 more, so
    // 328 are distinct. That number grows with n.
    const int item = i % 4 == 0 ? i : i % 97;  // mostly repeats of a few rows
    rows.push_back({"Item " + std::to_string(item), "Dairy", "1 l", ""});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(shopping_widget::removingDuplicateRows(rows));
  }
  state.SetComplexityN(n);
}
// Sizes 1024, 4096, 16384 and 65536: each step costs a linear pass about 4 times as much, a
// quadratic one about 16 times.
BENCHMARK(BM_RemovingDuplicateRows)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace

BENCHMARK_MAIN();
