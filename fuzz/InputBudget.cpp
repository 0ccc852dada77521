// Slow or large for its size. The target's time-out (KESTRIN_FUZZ_TIMEOUT) is what its largest
// input (KESTRIN_FUZZ_MAX_LEN) may take under the sanitizers; a smaller input gets its size's
// share of it, never less than MinimumSeconds of processor time. The heap may grow by at most
// BytesPerInputByte for each byte of the input while it runs, never less than MinimumHeapMB. An
// input over either share ends as a finding, so a cost that grows faster than the input shows
// at a modest size, and what one input takes is measured apart from what the sanitizer's
// allocator keeps over a long run. libFuzzer calls the target through this wrapper (the
// linker's --wrap). Processor time is measured, so time spent waiting for a busy machine does not
// count; a machine whose cores are all fuzzing still slows every input (scripts/fuzz --parallel).

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr double MinimumSeconds = 2;
constexpr int64_t MinimumHeapMB = 128;
constexpr int64_t BytesPerInputByte = 128;

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The heap's growth since the input began, and its peak: frees of older blocks take it below 0.
std::atomic<int64_t> heapGrowth{0};
std::atomic<int64_t> heapPeak{0};

void onMalloc(const volatile void* /*block*/, size_t size)
{
    const int64_t now = heapGrowth.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
    int64_t peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* block)
{
    if (block)
        heapGrowth.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(block))),
                             std::memory_order_relaxed);
}

const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;

} // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    heapGrowth = 0;
    heapPeak = 0;
    const double start = processorSeconds();
    const int result = __real_LLVMFuzzerTestOneInput(data, size);
    const double seconds = processorSeconds() - start;

    const double timeShare = std::max(MinimumSeconds, double(KESTRIN_FUZZ_TIMEOUT) * double(size) / double(KESTRIN_FUZZ_MAX_LEN));
    if (seconds > timeShare) {
        std::fprintf(stderr, "slow for its size: %.2f s of processor time for %zu bytes, over its share of %.2f s (%d s for %d bytes)\n",
                     seconds, size, timeShare, KESTRIN_FUZZ_TIMEOUT, KESTRIN_FUZZ_MAX_LEN);
        std::abort();
    }
    const int64_t heapShare = std::max(MinimumHeapMB << 20, BytesPerInputByte * int64_t(size));
    if (hooked && heapPeak > heapShare) {
        std::fprintf(stderr, "large for its size: the heap grew by %lld MB for %zu bytes, over its share of %lld MB\n",
                     static_cast<long long>(heapPeak >> 20), size, static_cast<long long>(heapShare >> 20));
        std::abort();
    }
    return result;
}
