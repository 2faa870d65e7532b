/*
 * Gives the benchmarks a scratch home with a manual dispatcher, a synchronous load of plan files
 * and a reading of peak memory.
 */
#include "bench/bench_setup.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace mensaro::bench {

ScratchHome::ScratchHome(const char* name) {
  std::string pattern = std::string("/tmp/mensaro-") + name + "-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern must be a writable string, and root_ can be
  // taken only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror(("cannot make " + pattern).c_str());
    std::exit(1);
  }
  root_ = pattern;
  ::setenv("MENSARO_HOME", (root_ / "home").c_str(), 1);
  dispatcher_ = &dispatch::ManualDispatcher::install();
}

ScratchHome::~ScratchHome() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

store::MealPlanPtr loadFolder(const std::filesystem::path& folder,
                              dispatch::ManualDispatcher& dispatcher) {
  auto plan = store::MealPlan::create();
  store::MealPlanPtr loaded;
  // The callback writes to the local `loaded`, which is why the drain must come before the return.
  plan->loadAll([&](store::LoadOutcome outcome) { loaded = outcome.loaded; }, folder);
  dispatcher.drain();
  return loaded;  // `plan` and its stack go; the loaded store stays
}

long long peakResidentKiB(pid_t pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For "VmHWM:    5120 kB", atoll starts after the six-character label, skips the blanks and
    // stops at " kB", giving 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

}  // namespace mensaro::bench
