#pragma once
// Generated households for the benchmarks: the 26 plan files of a household,
// written in the layouts the store reads, with deterministic pseudo-random
// content (the same seed gives the same bytes).
//
//   typical  one year of week plans with details and tags, snacks and notes;
//            200 recipes with entries, ingredients and instructions; 60
//            shopping rows; the other files small.
//   large    ten years of weekly plans, 3,000 recipes, 300 shopping rows,
//            every file populated.
//
// Single-threaded; call from the benchmark's set-up.

#include <cstdint>
#include <filesystem>

namespace mensaro::bench {

enum class Household { typical, large };

// Writes the household's plan files into `folder` (created when missing) and
// returns their total size in bytes.
std::uintmax_t writeHousehold(const std::filesystem::path& folder, Household kind,
                              std::uint32_t seed = 1);

}  // namespace mensaro::bench
