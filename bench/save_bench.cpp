// The save of the large household: a full save (every plan file, through the
// operation queue of 8 writes) and a save of the shopping group alone, each
// beside a plain loop of atomic writes of the very same texts, so the cost of
// the pipeline itself shows.
//
// Counters: bytes written per save ("bytes") and throughput (bytes_per_second).

#include "bench/bench_setup.h"
#include "bench/fixture_generator.h"
#include "platform/foundation/files.h"
#include "store/meal_plan.h"
#include "store/serializers.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace mensaro::store {
namespace {

constexpr const char* kFullSaveFiles[] = {
    kWeekPlannerFile, kSnacksFile, kSnackDetailsFile, kReserveFile, kSuggestionsFile,
    kCategoriesFile, kCatMappingFile, kRecipesFile, kRecipeInstructionsFile, kRecipeRatingsFile,
    kIngredientsFile, kMealRulesFile, kImportedRecipesFile, kOldShoppingListFile, kShoppingListFile,
    kFridgeItemsFile, kStoresFile, kShoppingSectionsFile, kFridgeSectionsFile,
    kShoppingSuggestionsFile, kShoppingSectionMappingFile, kShoppingImageMappingFile,
    kShoppingImageSyncMappingFile, kShoppingPricingFile, kFridgeSectionMappingFile, kDailyNotesFile};
constexpr size_t kShoppingGroupStart = 13;

// The large household, loaded once into a store the way a load does.
struct Household {
  bench::ScratchHome home{"save-bench"};
  MealPlanPtr store;
  std::vector<std::pair<std::string, std::string>> texts;  // what a full save writes

  Household() {
    const auto source = home.root() / "source";
    bench::writeHousehold(source, bench::Household::large);
    store = bench::loadFolder(source, home.dispatcher());
    store->compactSnacks();
    for (const char* file : kFullSaveFiles) texts.emplace_back(file, *serializeFile(*store, file));
  }
};

Household& largeHousehold() {
  static Household household;
  return household;
}

size_t bytesOf(const Household& h, size_t first) {
  size_t bytes = 0;
  for (size_t i = first; i < h.texts.size(); ++i) bytes += h.texts[i].second.size();
  return bytes;
}

void report(benchmark::State& state, size_t bytes) {
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_SaveAllFiles(benchmark::State& state) {
  auto& h = largeHousehold();
  const bool shoppingOnly = state.range(0) != 0;
  for (auto _ : state) {
    const bool failed = h.store->saveAllFiles(shoppingOnly, false);
    if (failed) state.SkipWithError("a write failed");
  }
  report(state, bytesOf(h, shoppingOnly ? kShoppingGroupStart : 0));
}
BENCHMARK(BM_SaveAllFiles)->ArgName("shoppingOnly")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same texts written one after another with atomic writes, nothing else.
void BM_PlainAtomicWrites(benchmark::State& state) {
  auto& h = largeHousehold();
  const size_t first = state.range(0) != 0 ? kShoppingGroupStart : 0;
  const auto folder = h.home.root() / "plain";
  std::filesystem::create_directories(folder);
  for (auto _ : state) {
    for (size_t i = first; i < h.texts.size(); ++i) {
      if (!foundation::writeFileAtomically(folder / h.texts[i].first, h.texts[i].second)) {
        state.SkipWithError("a write failed");
      }
    }
  }
  report(state, bytesOf(h, first));
}
BENCHMARK(BM_PlainAtomicWrites)->ArgName("shoppingOnly")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Serializing alone, to tell text building from file writing.
void BM_SerializeFullSave(benchmark::State& state) {
  auto& h = largeHousehold();
  for (auto _ : state) {
    for (const char* file : kFullSaveFiles) benchmark::DoNotOptimize(serializeFile(*h.store, file));
  }
  report(state, bytesOf(h, 0));
}
BENCHMARK(BM_SerializeFullSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mensaro::store

BENCHMARK_MAIN();
