// loadAll on the generated typical and large households, against a raw
// baseline over the same files (read each file whole and split it into
// lines, nothing else; once as views into the file's text, once copying each
// line into a std::string). Throughput is bytes of plan files per second.
// BM_LoadPeakMemory reports peak_x_files: the peak of live heap bytes during
// one load (counted by the replaced operator new, switched on only there)
// divided by the files' total size.
// BM_SnapshotOfLoaded is the floor of any load into the store's collections:
// a snapshot copies every collection of a store already loaded, so it builds
// every string, list and map node a load builds, without reading, splitting,
// decoding or searching a byte. BM_ClassifySuggestions times the load's
// largest single step on its own. BM_StoreShape counts what a loaded store
// holds and the least memory its collection types allow (see StoreShape).
//
//   build/bench/load_bench [--benchmark_filter=...]

#include "bench/bench_setup.h"
#include "bench/counting_allocator.h"
#include "bench/fixture_generator.h"
#include "store/meal_plan.h"
#include "store/store_types.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

MENSARO_BENCH_COUNTING_OPERATOR_NEW();

namespace {

using mensaro::bench::Household;
namespace fs = std::filesystem;

struct Fixture {
  mensaro::bench::ScratchHome home{"load-bench"};
  fs::path typical = home.root() / "typical";
  fs::path large = home.root() / "large";
  std::uintmax_t typicalBytes = mensaro::bench::writeHousehold(typical, Household::typical);
  std::uintmax_t largeBytes = mensaro::bench::writeHousehold(large, Household::large);

  const fs::path& folder(Household h) const { return h == Household::large ? large : typical; }
  std::uintmax_t bytes(Household h) const { return h == Household::large ? largeBytes : typicalBytes; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

Household household(const benchmark::State& state) {
  return state.range(0) == 1 ? Household::large : Household::typical;
}

// Times `build()` once per iteration; freeing the store it returns is not
// timed. Throughput is counted in bytes of the household's plan files.
template <typename Build>
void timeStoreBuild(benchmark::State& state, Household h, Build&& build) {
  Fixture& f = fixture();
  for (auto _ : state) {
    mensaro::store::MealPlanPtr built = build();
    benchmark::DoNotOptimize(built->mealPlan.size());
    state.PauseTiming();
    built.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes(h)));
  state.counters["files_MB"] = static_cast<double>(f.bytes(h)) / 1e6;
}

void BM_LoadAll(benchmark::State& state) {
  Fixture& f = fixture();
  const Household h = household(state);
  timeStoreBuild(state, h, [&] { return mensaro::bench::loadFolder(f.folder(h), f.home.dispatcher()); });
}

void BM_LoadPeakMemory(benchmark::State& state) {
  Fixture& f = fixture();
  const Household h = household(state);
  long long worstPeak = 0;
  for (auto _ : state) {
    const long long base = mensaro::bench::startHeapPeak();
    mensaro::bench::heapCounting.store(true);
    mensaro::store::MealPlanPtr loaded = mensaro::bench::loadFolder(f.folder(h), f.home.dispatcher());
    mensaro::bench::heapCounting.store(false);
    worstPeak = std::max(worstPeak, mensaro::bench::heapPeakSince(base));
    loaded.reset();
  }
  state.counters["files_MB"] = static_cast<double>(f.bytes(h)) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(worstPeak) / 1e6;
  state.counters["peak_x_files"] = static_cast<double>(worstPeak) / static_cast<double>(f.bytes(h));
}

void BM_SnapshotOfLoaded(benchmark::State& state) {
  Fixture& f = fixture();
  const Household h = household(state);
  mensaro::store::MealPlanPtr loaded = mensaro::bench::loadFolder(f.folder(h), f.home.dispatcher());
  timeStoreBuild(state, h, [&] { return loaded->makeSnapshot(); });
}

void BM_ClassifySuggestions(benchmark::State& state) {
  Fixture& f = fixture();
  const Household h = household(state);
  mensaro::store::MealPlanPtr loaded = mensaro::bench::loadFolder(f.folder(h), f.home.dispatcher());
  for (auto _ : state) {
    loaded->classifySuggestions();
    benchmark::DoNotOptimize(loaded->snackSuggestions.size());
  }
  state.counters["suggestions"] = static_cast<double>(loaded->suggestions.size());
}

// What a loaded store holds, counted: its texts, their bytes, the map nodes
// and lists around them. From these, the least any store of these collection
// types can take whatever its allocator (an arena included): a 32-byte
// std::string per text, the bytes of texts too long for the string's own
// buffer, a 32-byte tree header per map node and a 24-byte header per list
// (std_floor_x_files); and the least a store of 16-byte string views into
// one text buffer can take (views_floor_x_files). Both over the files' size.
struct StoreShape {
  std::size_t texts = 0, textBytes = 0, heapTextBytes = 0, mapNodes = 0, lists = 0;

  void text(const std::string& t) {
    ++texts;
    textBytes += t.size();
    if (t.size() >= sizeof(std::string) / 2) heapTextBytes += t.size() + 1;  // past the SSO buffer
  }
  void list(const mensaro::store::TextList& texts) {
    ++lists;
    for (const std::string& t : texts) text(t);
  }
  template <typename Map>
  void weekKeyed(const Map& map) {
    for (const auto& [week, texts] : map) {
      ++mapNodes;
      if constexpr (std::is_same_v<std::decay_t<decltype(texts)>, mensaro::store::TextList>) {
        list(texts);
      } else {
        for (const auto& [key, value] : texts) {
          ++mapNodes;
          text(key);
          text(value);
        }
      }
    }
  }
  template <typename Map>
  void named(const Map& map) {
    for (const auto& [name, value] : map) {
      ++mapNodes;
      text(name);
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) text(value);
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, mensaro::store::TextList>) list(value);
    }
  }

  explicit StoreShape(const mensaro::store::MealPlan& p) {
    weekKeyed(p.mealPlan);
    weekKeyed(p.detailPlan);
    weekKeyed(p.dailyNotes);
    weekKeyed(p.snackPlan);
    weekKeyed(p.snackPlanDetail);
    for (const auto* texts : {&p.extras, &p.extraDetails, &p.suggestions, &p.breakfastSuggestions,
                              &p.lunchDinnerSuggestions, &p.snackSuggestions, &p.categories,
                              &p.importedRecipes, &p.stores, &p.shoppingSections, &p.fridgeSections,
                              &p.shoppingSuggestions}) {
      list(*texts);
    }
    named(p.recipeMapping);
    named(p.ingredientsList);
    named(p.categoriesMapping);
    named(p.recipeInstructions);
    named(p.recipeRatings);
    named(p.sectionMapping);
    named(p.fridgeSectionMapping);
    named(p.imageMapping);
    named(p.imageSyncMapping);
    for (const auto* rows : {&p.mealRules, &p.oldShoppingList, &p.shoppingList, &p.fridgeList}) {
      for (const auto& row : *rows) list(row);
    }
  }
  double stdFloor() const {
    return static_cast<double>(texts * sizeof(std::string) + heapTextBytes + mapNodes * 32 + lists * 24);
  }
  double viewsFloor() const {
    return static_cast<double>(textBytes + texts * sizeof(std::string_view) + mapNodes * 32 + lists * 24);
  }
};

void BM_StoreShape(benchmark::State& state) {
  Fixture& f = fixture();
  const Household h = household(state);
  mensaro::store::MealPlanPtr loaded = mensaro::bench::loadFolder(f.folder(h), f.home.dispatcher());
  std::optional<StoreShape> shape;
  for (auto _ : state) shape.emplace(*loaded);
  const double files = static_cast<double>(f.bytes(h));
  state.counters["texts"] = static_cast<double>(shape->texts);
  state.counters["map_nodes"] = static_cast<double>(shape->mapNodes);
  state.counters["text_MB"] = static_cast<double>(shape->textBytes) / 1e6;
  state.counters["std_floor_x_files"] = shape->stdFloor() / files;
  state.counters["views_floor_x_files"] = shape->viewsFloor() / files;
}

// Each plan file read whole and split into lines at LF, CR and CR LF; with
// `copy` every line becomes a std::string of its own.
template <bool copy>
void rawBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  const Household h = household(state);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(f.folder(h))) files.push_back(entry.path());
  std::string text;
  std::vector<std::string_view> views;
  std::vector<std::string> strings;
  for (auto _ : state) {
    std::size_t count = 0;
    for (const fs::path& file : files) {
      std::FILE* in = std::fopen(file.c_str(), "rb");
      if (in == nullptr) continue;
      std::fseek(in, 0, SEEK_END);
      text.resize(static_cast<std::size_t>(std::ftell(in)));
      std::fseek(in, 0, SEEK_SET);
      std::size_t got = std::fread(text.data(), 1, text.size(), in);
      std::fclose(in);
      text.resize(got);
      views.clear();
      strings.clear();
      const char* p = text.data();
      const char* end = p + text.size();
      while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* stop = lf ? lf : end;
        if (const void* cr = std::memchr(p, '\r', stop - p)) stop = static_cast<const char*>(cr);
        if (stop > p) {
          if constexpr (copy) {
            strings.emplace_back(p, stop - p);
          } else {
            views.emplace_back(p, stop - p);
          }
        }
        p = stop + ((stop < end && *stop == '\r' && stop + 1 < end && stop[1] == '\n') ? 2 : 1);
      }
      count += views.size() + strings.size();
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes(h)));
  state.counters["files_MB"] = static_cast<double>(f.bytes(h)) / 1e6;
}

void BM_RawBaseline(benchmark::State& state) { rawBaseline<false>(state); }
void BM_RawBaselineStrings(benchmark::State& state) { rawBaseline<true>(state); }

BENCHMARK(BM_RawBaseline)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawBaselineStrings)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotOfLoaded)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifySuggestions)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreShape)->ArgName("large")->Arg(0)->Arg(1)->Iterations(1);
BENCHMARK(BM_LoadPeakMemory)->ArgName("large")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
