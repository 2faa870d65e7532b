// The day widget's household catch-up on a full inbox, against one load of
// the same household in the same run. The inbox holds 26 "FULL" messages of
// the generated large household (as a purge-free run of 26 saves leaves
// them), its six shopping messages and its four recipe messages, from one
// member. BM_Replay filters and groups the inbox and replays it onto a
// snapshot of the loaded store; its throughput is payload bytes per second.
// BM_LoadAll loads the household's files; its throughput is file bytes per
// second. BM_ApplyFullState is one "FULL" applier alone. Counters: peak_MB is the peak of live heap bytes above what was
// live before (for the replay: the inbox and the loaded store are live
// already, so catchup_MB adds them for the catch-up's whole footprint).
//
//   build/bench/replay_bench [--benchmark_filter=...]

#include "bench/fixture_generator.h"
#include "platform/cloud/cloud_value.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "store/meal_plan.h"
#include "sync/appliers.h"
#include "sync/catch_up.h"
#include "sync/message.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

// ---- Counting allocator: live and peak bytes of operator new ----
namespace {
std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

void* countedAlloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t size = malloc_usable_size(p);
  const std::size_t live = gLive.fetch_add(size) + size;
  std::size_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void countedFree(void* p) {
  if (p == nullptr) return;
  gLive.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }

namespace {

using namespace mensaro;
namespace fs = std::filesystem;

constexpr int kFullMessages = 26;

store::MealPlanPtr loadFolder(const fs::path& folder, dispatch::ManualDispatcher& dispatcher) {
  auto plan = store::MealPlan::create();
  store::MealPlanPtr loaded;
  plan->loadAll([&](store::LoadOutcome outcome) { loaded = outcome.loaded; }, folder);
  dispatcher.drain();
  return loaded;
}

struct Fixture {
  fs::path root;
  fs::path folder;
  std::uintmax_t fileBytes = 0;
  std::size_t payloadBytes = 0;
  dispatch::ManualDispatcher* dispatcher = nullptr;
  store::MealPlanPtr receiver;
  std::shared_ptr<const cloud::CloudValue> inbox;
  std::size_t inboxHeap = 0;
  std::size_t receiverHeap = 0;

  Fixture() {
    char pattern[] = "/tmp/mensaro-replay-bench-XXXXXX";
    root = mkdtemp(pattern);
    setenv("MENSARO_HOME", (root / "home").c_str(), 1);
    folder = root / "large";
    fileBytes = bench::writeHousehold(folder, bench::Household::large);
    dispatcher = &dispatch::ManualDispatcher::install();

    const std::size_t beforeReceiver = gLive.load();
    receiver = loadFolder(folder, *dispatcher);
    receiverHeap = gLive.load() - beforeReceiver;
    receiver->firstDateOfWeek = 0;  // the household shares its first day
    receiver->uid = "me";
    receiver->connections = {"you"};

    // The sender: the same household, one meal changed before every save.
    store::MealPlanPtr sender = loadFolder(folder, *dispatcher);
    const std::size_t beforeInbox = gLive.load();
    cloud::CloudValue::Map records;
    long long timestamp = 1704276000000;
    int push = 0;
    auto add = [&](const char* type, std::string payload, bool withFirstDay) {
      payloadBytes += payload.size();
      sync::MessageRecord record{std::move(payload), timestamp, type, "you", std::nullopt};
      if (withFirstDay) record.firstDayOfWeek = 0;
      char key[32];
      std::snprintf(key, sizeof key, "-push%06d", push++);
      records.emplace(key, record.toCloudValue());
    };
    for (int i = 0; i < kFullMessages; ++i, timestamp += 60000) {
      if (!sender->mealPlan.empty()) {
        auto& week = sender->mealPlan.rbegin()->second;
        if (!week.empty()) week[static_cast<std::size_t>(i) % week.size()] = "Save " + std::to_string(i);
      }
      add(sync::kFull, sync::fullPayload(*sender), true);
    }
    for (std::string& payload : sync::shoppingPayloads(*sender)) {
      add(sync::kShoppingListModif, std::move(payload), false);
    }
    const store::ImportedRecipes exclude(sender->importedRecipes);
    add(sync::kRecipeModif, sync::recipePayload("Recipe+", sender->recipeMapping, exclude), true);
    add(sync::kRecipeModif, sync::recipePayload("InstructRecipe+", sender->recipeInstructions, exclude), true);
    add(sync::kRecipeModif, sync::recipePayload("CatMap+", sender->categoriesMapping, exclude), true);
    add(sync::kRecipeModif, sync::recipePayload("RecipeRatings+", sender->recipeRatings, exclude), true);
    inbox = std::make_shared<const cloud::CloudValue>(std::move(records));
    inboxHeap = gLive.load() - beforeInbox;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_LoadAll(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t worstPeak = 0;
  for (auto _ : state) {
    const std::size_t base = gLive.load();
    gPeak.store(base);
    store::MealPlanPtr loaded = loadFolder(f.folder, *f.dispatcher);
    benchmark::DoNotOptimize(loaded->mealPlan.size());
    state.PauseTiming();
    worstPeak = std::max(worstPeak, gPeak.load() - base);
    loaded.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.fileBytes));
  state.counters["files_MB"] = static_cast<double>(f.fileBytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(worstPeak) / 1e6;
}

void BM_Replay(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t worstPeak = 0;
  for (auto _ : state) {
    const std::size_t base = gLive.load();
    gPeak.store(base);
    const sync::MessageBatch batch = sync::buildMessageBatch(f.inbox, f.receiver->connections);
    store::MealPlanPtr result;
    sync::applyMessageBatch(*f.receiver, batch, [&](store::MealPlanPtr store, bool) { result = std::move(store); });
    benchmark::DoNotOptimize(result->mealPlan.size());
    state.PauseTiming();
    worstPeak = std::max(worstPeak, gPeak.load() - base);
    result.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payloadBytes));
  state.counters["payload_MB"] = static_cast<double>(f.payloadBytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(worstPeak) / 1e6;
  state.counters["catchup_MB"] =
      static_cast<double>(worstPeak + f.inboxHeap + f.receiverHeap) / 1e6;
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

}  // namespace

BENCHMARK_MAIN();
