#pragma once

// Counts every heap allocation of a benchmark program, so a benchmark can show what one iteration
// allocates. It replaces the global operator new and delete: include it in the program's one source.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace heapCount {

inline std::atomic<long long> allocations{0};

// Allocations per iteration since `before` (a reading of `allocations`).
inline benchmark::Counter perIteration(long long before) {
    return benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

} // namespace heapCount

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    heapCount::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop
