// The day widget's household catch-up on a full inbox, against one load of
// the same household in the same run. The inbox holds 26 "FULL" messages of
// the generated large household (as a purge-free run of 26 saves leaves
// them), its six shopping messages and its four recipe messages, from one
// member. BM_Replay filters and groups the inbox, already in memory, and
// replays it onto a snapshot of the loaded store; BM_CatchUp fetches it from
// an embedded cloud file as the widget does (records without their messages,
// then each message it applies, one at a time) and replays it. Their
// throughput is payload bytes per second. BM_LoadAll loads the household's
// files; its throughput is file bytes per second. BM_ApplyFullState is one
// "FULL" applier alone.
//
// Counters: peak_MB is the peak of live heap bytes above what was live before
// (for BM_Replay the inbox and the loaded store are live already, so
// catchup_MB adds them; for BM_CatchUp the loaded store). BM_CatchUpResident
// runs load and catch-up in a child process set up as an extension is (one
// malloc arena) and reports its peak resident memory (VmHWM, everything:
// SQLite's cache, code, stacks) as rss_MiB, and that of a child that only
// loads as load_rss_MiB.
//
//   build/bench/replay_bench [--benchmark_filter=...]

#include "bench/bench_setup.h"
#include "bench/counting_allocator.h"
#include "bench/fixture_generator.h"
#include "bench/household_inbox.h"
#include "platform/cloud/cloud_database.h"
#include "platform/cloud/cloud_value.h"
#include "platform/widgetkit/extension_server.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "store/meal_plan.h"
#include "sync/appliers.h"
#include "sync/catch_up.h"
#include "sync/message.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

extern char** environ;

MENSARO_BENCH_COUNTING_OPERATOR_NEW();

namespace {

using namespace mensaro;
namespace fs = std::filesystem;

using bench::makeReceiver;

struct Fixture {
  bench::ScratchHome home{"replay-bench"};
  fs::path folder;
  std::uintmax_t fileBytes = 0;
  std::size_t payloadBytes = 0;
  store::MealPlanPtr receiver;
  std::shared_ptr<const cloud::CloudValue> inbox;
  long long inboxHeap = 0;
  long long receiverHeap = 0;
  fs::path cloudFile;

  Fixture() {
    folder = home.root() / "large";
    fileBytes = bench::writeHousehold(folder, bench::Household::large);

    const long long beforeReceiver = bench::heapLive.load();
    receiver = bench::loadFolder(folder, home.dispatcher());
    receiverHeap = bench::heapLive.load() - beforeReceiver;
    makeReceiver(*receiver);

    // The sender: the same household, one meal changed before every save.
    store::MealPlanPtr sender = bench::loadFolder(folder, home.dispatcher());
    const long long beforeInbox = bench::heapLive.load();
    bench::HouseholdInbox built = bench::householdInbox(*sender);
    payloadBytes = built.payloadBytes;
    inbox = std::make_shared<const cloud::CloudValue>(std::move(built.records));
    inboxHeap = bench::heapLive.load() - beforeInbox;

    // The same inbox in an embedded cloud file, as the sender's writes leave it.
    cloudFile = home.root() / "cloud.sqlite";
    auto database = cloud::CloudDatabase::open(cloud::CloudLocation::embeddedFile(cloudFile.string()));
    database->reference().child(sync::kMessagesNode).child("me").setValue(*inbox);
    database->flush();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Runs `run` once an iteration, timed, and returns the most the heap held
// above what was live before any one run; the store the run returns is freed
// untimed. A run that returns no store ends the benchmark with `failure`.
template <class Run>
std::optional<long long> worstHeapPeak(benchmark::State& state, const char* failure, Run run) {
  long long worstPeak = 0;
  for (auto _ : state) {
    const long long base = bench::startHeapPeak();
    store::MealPlanPtr result = run();
    if (!result) {
      state.SkipWithError(failure);
      return std::nullopt;
    }
    benchmark::DoNotOptimize(result->mealPlan.size());
    state.PauseTiming();
    worstPeak = std::max(worstPeak, bench::heapPeakSince(base));
    result.reset();
    state.ResumeTiming();
  }
  return worstPeak;
}

// Throughput over `bytes` an iteration, their size in MB as `sizeCounter`
// and the worst peak as peak_MB.
void reportPeak(benchmark::State& state, const char* sizeCounter, std::size_t bytes, long long worstPeak) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters[sizeCounter] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(worstPeak) / 1e6;
}

void BM_LoadAll(benchmark::State& state) {
  Fixture& f = fixture();
  const std::optional<long long> worstPeak = worstHeapPeak(
      state, "the load gave no store", [&] { return bench::loadFolder(f.folder, f.home.dispatcher()); });
  if (!worstPeak) return;
  reportPeak(state, "files_MB", f.fileBytes, *worstPeak);
}

void BM_Replay(benchmark::State& state) {
  Fixture& f = fixture();
  const std::optional<long long> worstPeak = worstHeapPeak(state, "the replay gave no store", [&] {
    const sync::MessageBatch batch = sync::buildMessageBatch(f.inbox, f.receiver->connections);
    store::MealPlanPtr result;
    sync::applyMessageBatch(*f.receiver, batch, [&](store::MealPlanPtr store, bool) { result = std::move(store); });
    return result;
  });
  if (!worstPeak) return;
  reportPeak(state, "payload_MB", f.payloadBytes, *worstPeak);
  state.counters["catchup_MB"] = static_cast<double>(*worstPeak + f.inboxHeap + f.receiverHeap) / 1e6;
}

// Runs a fetch of the receiver's inbox to its completion: the first read's
// handler has run once the database's earlier work is done, and the replay
// (which waits for each message it reads) then runs on the drained queue.
store::MealPlanPtr catchUp(const store::MealPlanPtr& receiver, cloud::CloudDatabase& database,
                           dispatch::ManualDispatcher& dispatcher,
                           sync::ReplayOnto onto = sync::ReplayOnto::snapshot) {
  store::MealPlanPtr result;
  sync::fetchPendingMessages(
      receiver, database.reference(),
      [&](store::MealPlanPtr store, bool) { result = std::move(store); }, onto);
  database.flush();
  dispatcher.drain();
  return result;
}

void BM_CatchUp(benchmark::State& state) {
  Fixture& f = fixture();
  auto database = cloud::CloudDatabase::open(cloud::CloudLocation::embeddedFile(f.cloudFile.string()));
  // A catch-up that replayed nothing hands the receiver itself back.
  const std::optional<long long> worstPeak = worstHeapPeak(state, "the catch-up replayed nothing", [&] {
    store::MealPlanPtr result = catchUp(f.receiver, *database, f.home.dispatcher());
    return result == f.receiver ? nullptr : result;
  });
  if (!worstPeak) return;
  reportPeak(state, "payload_MB", f.payloadBytes, *worstPeak);
  state.counters["catchup_MB"] = static_cast<double>(*worstPeak + f.receiverHeap) / 1e6;
}

// ---- Peak resident memory of a child process ----
constexpr const char* kChildFlag = "--catch-up-child";

// The child: set up as an extension, load the household, catch up (unless
// `mode` is "load"), print the peak resident KiB.
int runChild(const char* mode, const char* folder, const char* cloudFile) {
  widgetkit::prepareExtensionProcess();
  auto& dispatcher = dispatch::ManualDispatcher::install();
  store::MealPlanPtr loaded = bench::loadFolder(folder, dispatcher);
  if (!loaded) return 1;
  makeReceiver(*loaded);
  if (std::strcmp(mode, "load") != 0) {
    auto database = cloud::CloudDatabase::open(cloud::CloudLocation::embeddedFile(cloudFile));
    // As the day widget's catch-up: the replay goes onto the loaded store.
    // The inbox's shopping message fills the list again, which shows that
    // the replay ran.
    loaded->shoppingList.clear();
    store::MealPlanPtr result = catchUp(loaded, *database, dispatcher, sync::ReplayOnto::store);
    if (!result || result->shoppingList.empty()) return 1;
    loaded.reset();
    benchmark::DoNotOptimize(result->mealPlan.size());
  }
  std::printf("%lld\n", bench::peakResidentKiB());
  return 0;
}

// Runs this program as a child in `mode`; its peak resident KiB, or -1.
long long childPeakKiB(const char* mode, const Fixture& f) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = kChildFlag, modeText = mode, folder = f.folder.string(),
              cloudFile = f.cloudFile.string();
  char* argv[] = {self.data(), flag.data(), modeText.data(), folder.data(), cloudFile.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string out;
  char buffer[64];
  for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::atoll(out.c_str());
}

void BM_CatchUpResident(benchmark::State& state) {
  Fixture& f = fixture();
  long long catchUpKiB = 0, loadKiB = 0;
  for (auto _ : state) {
    catchUpKiB = childPeakKiB("catch-up", f);
    loadKiB = childPeakKiB("load", f);
  }
  if (catchUpKiB < 0 || loadKiB < 0) {
    state.SkipWithError("the child process failed");
    return;
  }
  state.counters["rss_MiB"] = static_cast<double>(catchUpKiB) / 1024.0;
  state.counters["load_rss_MiB"] = static_cast<double>(loadKiB) / 1024.0;
}

// One "FULL" applier on its own: the cost every replayed full state would
// have without the batch's skipping of superseded ones.
void BM_ApplyFullState(benchmark::State& state) {
  Fixture& f = fixture();
  std::string full;
  for (const auto& [key, record] : *f.inbox->map()) {
    if (*record.find(sync::kTypeKey)->text() == sync::kFull) full = *record.find(sync::kMessageKey)->text();
  }
  store::MealPlanPtr target = f.receiver->makeSnapshot();
  for (auto _ : state) {
    sync::applyFullState(full, *target, state.range(0));
    benchmark::DoNotOptimize(target->mealPlan.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * full.size()));
  state.counters["payload_MB"] = static_cast<double>(full.size()) / 1e6;
}

BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond);
// Sender with the same first day (0), and with Sunday first (6: re-keyed).
BENCHMARK(BM_ApplyFullState)->ArgName("senderFirstDay")->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond);
// Real time: the reads run on the cloud database's thread.
BENCHMARK(BM_CatchUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatchUpResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  mensaro::bench::heapCounting.store(true);  // the whole run counts; measurements take differences
  if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0) return runChild(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
