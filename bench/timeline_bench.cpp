// Timeline latency against running extension processes (request written ->
// reply read), and each extension's peak resident memory (VmHWM) after its
// timelines, on a typical and a large household. Also the shopping widget's
// duplicate-row removal on long lists (linear, not quadratic).
//
//   timeline_bench [--benchmark_filter=…]
// The households are written under a temporary MENSARO_HOME.

#include "apps/widget_host/extension_process.h"
#include "calendar/my_date_picker.h"
#include "platform/foundation/paths.h"
#include "shopping_widget/unique_rows.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace mensaro;
namespace fs = std::filesystem;

struct Household {
  const char* name;
  int weeks;          // weeks of plan, ending a few weeks after today
  int recipes;
  int shoppingRows;   // rows written; a third of them repeat earlier ones
};

constexpr Household kTypical{"typical", 104, 150, 60};
constexpr Household kLarge{"large", 1040, 3000, 10000};

std::string text(std::mt19937& rng, const char* stem, int words) {
  static const char* kWords[] = {"pasta", "tomato", "basil", "roast", "chicken", "rice",
                                 "salad", "lemon", "garlic", "soup", "bread", "cheese"};
  std::string out = stem;
  for (int i = 0; i < words; ++i) {
    out += ' ';
    out += kWords[rng() % 12];
  }
  return out;
}

void writeHousehold(const Household& h, const fs::path& documents) {
  std::mt19937 rng(42);
  const long long thisWeek = calendar::MyDatePicker::weekKey(std::chrono::system_clock::now());
  std::ofstream plan(documents / "weekplanner.csv"), snacks(documents / "snacks.csv"),
      snackDetails(documents / "snackdetails.csv");
  for (int w = 0; w < h.weeks; ++w) {
    const long long key = thisWeek - 7LL * (h.weeks - 4) + 7LL * w;
    plan << "\n" << key;
    for (int i = 0; i < 21; ++i) plan << ";" << text(rng, "Meal", 3);
    for (int i = 0; i < 21; ++i) {
      plan << ";#PREPTIME{10}#COOKTIME{25}#CALORIES{540}#MAIN{" << text(rng, "Side", 1) << "#"
           << text(rng, "Side", 1) << "}" << text(rng, "Notes", 12);
    }
    snacks << "\n" << key;
    snackDetails << "\n" << key;
    for (int d = 1; d <= 7; ++d) {
      for (int slot = -1; slot <= 2; ++slot) {
        snacks << ";" << d << "." << slot << ".0;" << text(rng, "Snack", 1);
        snackDetails << ";" << d << "." << slot << ".0;#MAIN{" << text(rng, "Dip", 1) << "}";
      }
    }
  }
  std::ofstream recipes(documents / "recipes.csv"), ingredients(documents / "ingredients.csv"),
      instructions(documents / "recipe_instructions.csv"), suggestions(documents / "suggesties.csv");
  for (int r = 0; r < h.recipes; ++r) {
    const std::string name = "Recipe " + std::to_string(r);
    recipes << "\n" << name << ";onion:::garlic:::" << text(rng, "x", 4);
    ingredients << "\n" << name << ";1 onion;2 cloves garlic;" << text(rng, "200 g", 2) << ";";
    instructions << "\n" << name << ";" << text(rng, "Step", 60);
    suggestions << "\n" << name;
  }
  std::ofstream shopping(documents / "shoppingList.csv");
  for (int i = 0; i < h.shoppingRows; ++i) {
    const int item = i % 3 == 2 ? i / 2 : i;  // every third row repeats an earlier one
    shopping << "\nItem " << item << ";Section " << item % 12 << ";" << item % 5 + 1 << " pcs;";
  }
}

long long peakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

struct Root {
  fs::path path;
  Root() {
    std::string pattern = (fs::temp_directory_path() / "mensaro-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    ::setenv("MENSARO_HOME", path.c_str(), 1);
  }
  ~Root() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_Timeline(benchmark::State& state, const Household& household, const char* executable,
                 const char* bundleId, const char* family) {
  Root root;
  writeHousehold(household, foundation::paths::documentsDirectory(bundleId));
  std::string error;
  auto extension = widget_host::ExtensionProcess::start(executable, error);
  if (!extension) {
    state.SkipWithError(error.c_str());
    return;
  }
  widget_host::Json request = {{"op", "timeline"}, {"family", family}};
  for (auto _ : state) {
    auto reply = extension->request(request, error);
    if (!reply || reply->value("ok", false) != true) {
      state.SkipWithError(error.empty() ? "timeline failed" : error.c_str());
      return;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peakResidentKiB(extension->pid())) / 1024.0;
}

BENCHMARK_CAPTURE(BM_Timeline, day_typical, kTypical, MENSARO_DAY_WIDGET_EXTENSION,
                  foundation::kDayWidgetBundleId, "medium")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Timeline, day_large, kLarge, MENSARO_DAY_WIDGET_EXTENSION,
                  foundation::kDayWidgetBundleId, "large")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Timeline, cart_typical, kTypical, MENSARO_CART_WIDGET_EXTENSION,
                  foundation::kCartWidgetBundleId, "large")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Timeline, cart_large, kLarge, MENSARO_CART_WIDGET_EXTENSION,
                  foundation::kCartWidgetBundleId, "large")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemovingDuplicateRows(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  store::Rows rows;
  for (int i = 0; i < n; ++i) {
    const int item = i % 4 == 0 ? i : i % 97;  // mostly repeats of a few rows
    rows.push_back({"Item " + std::to_string(item), "Dairy", "1 l", ""});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(shopping_widget::removingDuplicateRows(rows));
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_RemovingDuplicateRows)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace

BENCHMARK_MAIN();
