// The widget extensions' footprint, measured on the built processes as the
// platform would see them (each benchmark starts fresh extension processes):
//
//   BM_ExtensionAtRest/day|cart  an extension with no plan answers one
//       `describe`; rss_MiB is its peak resident memory (VmHWM).
//   BM_LargeTimeline/plain|catch_up  DayWidgetExtension answers one large
//       timeline on the ten-year household (bench/fixture_generator.h); with
//       catch_up the shared suite names a household whose inbox in the
//       embedded cloud file holds 26 "FULL" messages and more
//       (bench/household_inbox.h), which the extension catches up on. rss_MiB
//       as above.
//   BM_FreshExtensionTimeline  start DayWidgetExtension, ask for one large
//       timeline on the ten-year household, end it: wall time, and x_load,
//       that time over the in-process load of the same files
//       (BM_InProcessLoad, the median of a few loads in this program).
//   BM_HostTimelineCommand  the same through the host, whole process:
//       `widget-host timeline day --family large --json`; x_load likewise.
//   BM_FreshExtensionDescribe, BM_ProcessStartFloor  the floors under those
//       two: a fresh DayWidgetExtension answering `describe` with no plan,
//       and a process that does nothing (/bin/true); x_load likewise.
//
// loadAll's throughput against the line-split baseline and its peak heap
// against the files' size are load_bench's.
//
//   build-bench/bench/footprint_bench [--benchmark_filter=...]
//   MENSARO_BENCH_PROGRAMS=other/build-bench build-bench/bench/footprint_bench
// The second form measures the extensions and the host of another build tree
// (an older checkout, say) with this program's households.

#include "apps/widget_host/extension_process.h"
#include "bench/bench_setup.h"
#include "bench/fixture_generator.h"
#include "bench/household_inbox.h"
#include "platform/cloud/cloud_database.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "store/store_types.h"
#include "sync/message.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace mensaro;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Three homes under one scratch folder; a benchmark points MENSARO_HOME at
// the one it needs before it starts a process.
struct Fixture {
  bench::ScratchHome scratch{"footprint-bench"};
  fs::path empty = scratch.root() / "empty";
  fs::path plain = scratch.root() / "plain";
  fs::path catchUp = scratch.root() / "catch-up";
  fs::path folder = scratch.root() / "household";
  double loadMs = 0;

  Fixture() {
    ::unsetenv("MENSARO_CLOUD_URL");
    bench::writeHousehold(folder, bench::Household::large);
    fs::create_directories(empty);
    for (const fs::path& home : {plain, catchUp}) {
      useHome(home);
      const fs::path documents = foundation::paths::documentsDirectory(foundation::kDayWidgetBundleId);
      fs::create_directories(documents);
      fs::copy(folder, documents,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // Every save writes its backups into the shared suite, so a real home
    // has one; reading it is part of a load (and of its resident code).
    useHome(plain);
    foundation::UserDefaults::suite(foundation::kAppGroup).set(store::kShoppingListBackupKey, "");

    useHome(catchUp);
    const auto shared = foundation::UserDefaults::suite(foundation::kAppGroup);
    shared.set(store::kUidKey, "me");
    shared.set(store::kConnectionsKey, "you");
    store::MealPlanPtr sender = bench::loadFolder(folder, scratch.dispatcher());
    auto database = cloud::CloudDatabase::open(
        cloud::CloudLocation::embeddedFile((catchUp / "cloud.sqlite").string()));
    database->reference().child(sync::kMessagesNode).child("me").setValue(
        bench::householdInbox(*sender).records);
    database->flush();

    std::vector<double> loads;
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      store::MealPlanPtr loaded = bench::loadFolder(folder, scratch.dispatcher());
      loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(loads.begin(), loads.end());
    loadMs = loads[loads.size() / 2];
  }

  static void useHome(const fs::path& home) { ::setenv("MENSARO_HOME", home.c_str(), 1); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Starts `executable`, asks `request` once and reports the process's peak
// resident memory as rss_MiB (the worst over the iterations).
void peakAfterOneRequest(benchmark::State& state, const std::string& executable, const fs::path& home,
                         const widget_host::Json& request) {
  Fixture::useHome(home);
  long long worstKiB = 0;
  for (auto _ : state) {
    std::string error;
    auto extension = widget_host::ExtensionProcess::start(executable, error);
    auto reply = extension ? extension->request(request, error) : std::nullopt;
    if (!reply || reply->value("ok", false) != true) {
      state.SkipWithError(error.empty() ? "the request failed" : error.c_str());
      return;
    }
    worstKiB = std::max(worstKiB, bench::peakResidentKiB(extension->pid()));
  }
  state.counters["rss_MiB"] = static_cast<double>(worstKiB) / 1024.0;
}

// The program of this build, or of the build tree MENSARO_BENCH_PROGRAMS names.
std::string program(const char* builtHere, const char* inBuildTree) {
  const char* other = std::getenv("MENSARO_BENCH_PROGRAMS");
  if (other == nullptr || *other == '\0') return builtHere;
  return (fs::path(other) / inBuildTree).string();
}
const std::string kDayExtension = program(MENSARO_DAY_WIDGET_EXTENSION, "DayWidgetExtension");
const std::string kCartExtension = program(MENSARO_CART_WIDGET_EXTENSION, "CartWidgetExtension");
const std::string kHost = program(MENSARO_WIDGET_HOST, "apps/widget_host/widget-host");

const widget_host::Json kDescribe = {{"op", "describe"}};
const widget_host::Json kLargeTimeline = {{"op", "timeline"}, {"family", "large"}};

void BM_ExtensionAtRest(benchmark::State& state, const std::string& executable) {
  peakAfterOneRequest(state, executable, fixture().empty, kDescribe);
}
BENCHMARK_CAPTURE(BM_ExtensionAtRest, day, kDayExtension)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtensionAtRest, cart, kCartExtension)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LargeTimeline(benchmark::State& state, bool withCatchUp) {
  Fixture& f = fixture();
  peakAfterOneRequest(state, kDayExtension, withCatchUp ? f.catchUp : f.plain, kLargeTimeline);
}
BENCHMARK_CAPTURE(BM_LargeTimeline, plain, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargeTimeline, catch_up, true)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_InProcessLoad(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(bench::loadFolder(f.folder, f.scratch.dispatcher()));
  state.counters["median_ms"] = f.loadMs;
}
BENCHMARK(BM_InProcessLoad)->Unit(benchmark::kMillisecond);

// Reports the mean wall time of an iteration over the in-process load, as `counter`.
void reportOverLoad(benchmark::State& state, Clock::duration total, const char* counter = "x_load") {
  const double ms = std::chrono::duration<double, std::milli>(total).count() /
                    static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters[counter] = ms / fixture().loadMs;
}

// Starts DayWidgetExtension in `home`, asks `request` once and ends it;
// reports the mean wall time over the in-process load (x_load), and the
// part of it until the reply arrived (reply_x_load): the rest is the
// process's exit, which the host does not wait for.
void freshExtensionRequest(benchmark::State& state, const fs::path& home,
                           const widget_host::Json& request) {
  Fixture::useHome(home);
  Clock::duration total{};
  Clock::duration untilReply{};
  for (auto _ : state) {
    const auto start = Clock::now();
    std::string error;
    auto extension = widget_host::ExtensionProcess::start(kDayExtension, error);
    auto reply = extension ? extension->request(request, error) : std::nullopt;
    untilReply += Clock::now() - start;
    extension.reset();  // closes its input and reaps it
    total += Clock::now() - start;
    if (!reply || reply->value("ok", false) != true) {
      state.SkipWithError(error.empty() ? "the request failed" : error.c_str());
      return;
    }
  }
  reportOverLoad(state, total);
  reportOverLoad(state, untilReply, "reply_x_load");
}

void BM_FreshExtensionTimeline(benchmark::State& state) {
  freshExtensionRequest(state, fixture().plain, kLargeTimeline);
}
BENCHMARK(BM_FreshExtensionTimeline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under the figure above: the same process answering `describe`
// with no plan, so everything but the plan's load and the timeline.
void BM_FreshExtensionDescribe(benchmark::State& state) {
  freshExtensionRequest(state, fixture().empty, kDescribe);
}
BENCHMARK(BM_FreshExtensionDescribe)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a program once with its output discarded; true when it exited 0.
bool runProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::vector<std::string> owned = arguments;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Runs `arguments` once per iteration, whole process; reports the mean wall
// time over the in-process load.
void timeProgram(benchmark::State& state, const std::vector<std::string>& arguments) {
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool ok = runProgram(arguments);
    total += Clock::now() - start;
    if (!ok) {
      state.SkipWithError((arguments.front() + " failed").c_str());
      return;
    }
  }
  reportOverLoad(state, total);
}

void BM_HostTimelineCommand(benchmark::State& state) {
  Fixture::useHome(fixture().plain);
  timeProgram(state, {kHost, "timeline", "day", "--family", "large", "--json"});
}
BENCHMARK(BM_HostTimelineCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// The machine's floor for any fresh process: starting and reaping one that
// does nothing.
void BM_ProcessStartFloor(benchmark::State& state) { timeProgram(state, {"/bin/true"}); }
BENCHMARK(BM_ProcessStartFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
