#pragma once
// Live and peak bytes of the heap, for the benchmarks that report memory.
// A program that includes this header and writes
// MENSARO_BENCH_COUNTING_OPERATOR_NEW() once at file scope replaces the global
// operator new and delete with ones that, while `heapCounting` is on, add each
// block's usable size to `heapLive` on allocation, take it off on release and
// raise `heapPeak` to the highest `heapLive` seen. The replacement has to stand
// in the program's own source: one in a static library would only be linked
// when something referenced it.
//
// Counting is off until the program turns it on. A measurement reads the live
// bytes as its base (startHeapPeak), runs, then takes heapPeakSince(base): the
// most the heap held above the base meanwhile. Blocks released while counting
// that were allocated before it started lower `heapLive`, so only such
// differences mean anything. The counters are atomics and any thread may
// allocate; a measurement is meant for one benchmark thread at a time.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace mensaro::bench {

inline std::atomic<bool> heapCounting{false};
inline std::atomic<long long> heapLive{0};
inline std::atomic<long long> heapPeak{0};

inline void* countedAlloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  if (heapCounting.load(std::memory_order_relaxed)) {
    const long long size = static_cast<long long>(malloc_usable_size(p));
    const long long live = heapLive.fetch_add(size) + size;
    long long peak = heapPeak.load();
    while (live > peak && !heapPeak.compare_exchange_weak(peak, live)) {
    }
  }
  return p;
}

inline void countedFree(void* p) {
  if (p == nullptr) return;
  if (heapCounting.load(std::memory_order_relaxed)) {
    heapLive.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  }
  std::free(p);
}

// Starts a measurement: the peak drops to what is live now, which is returned
// as the base for heapPeakSince.
inline long long startHeapPeak() {
  const long long base = heapLive.load();
  heapPeak.store(base);
  return base;
}

// The most the heap held above `base` since startHeapPeak returned it.
inline long long heapPeakSince(long long base) { return heapPeak.load() - base; }

}  // namespace mensaro::bench

// The global operator new and delete, counted. Once per program, at file
// scope outside any namespace.
#define MENSARO_BENCH_COUNTING_OPERATOR_NEW()                                                   \
  void* operator new(std::size_t n) { return ::mensaro::bench::countedAlloc(n); }               \
  void* operator new[](std::size_t n) { return ::mensaro::bench::countedAlloc(n); }             \
  void operator delete(void* p) noexcept { ::mensaro::bench::countedFree(p); }                  \
  void operator delete[](void* p) noexcept { ::mensaro::bench::countedFree(p); }                \
  void operator delete(void* p, std::size_t) noexcept { ::mensaro::bench::countedFree(p); }     \
  void operator delete[](void* p, std::size_t) noexcept { ::mensaro::bench::countedFree(p); }   \
  static_assert(true, "")
