// Slow or large for its size. The target's time-out (KESTRIN_FUZZ_TIMEOUT) is what its largest
// input (KESTRIN_FUZZ_MAX_LEN) may take under the sanitizers; a smaller input gets its size's
// share of it, never less than MinimumSeconds of processor time (or the time-out, when that is
// less), and LoadHeadroom times that on any machine. The heap may grow by at most
// BytesPerInputByte for each byte of the input while it runs, never less than MinimumHeapMB. A
// target that sets KESTRIN_FUZZ_ALLOCATED_PER_BYTE holds what an input allocates in all, freed or
// not, to that many bytes per input byte, never less than MinimumAllocatedMB: a reader that copies
// all it has built at every unit does work that grows with the square of the input, which this
// count shows whatever the machine's speed or load. An input over any share ends as a finding, so
// a cost that grows faster than the input shows at a modest size. The target's one-time set-up
// is done by an empty input before the first is measured. The fuzzer (the linker's --wrap of
// LLVMFuzzerTestOneInput) and the replay of the seeds in the tests call the target through this
// wrapper alike.
//
// Processor time is measured, so time spent waiting for a busy machine does not count; a machine
// whose cores are all busy still slows every input 3-4.5 times. The time-outs (about three times
// what the input takes alone) times LoadHeadroom leave twice that: a replay on a loaded machine
// stays under half its budget, and one that comes near it is worth a look. Not measured: work a
// thread of the target does after the input returned, and an input's heap growth while it also
// frees blocks older than itself (the growth never counts below zero, so the older blocks only
// hide as much of it as the input had made by then).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// The sanitizers' allocator hooks (sanitizer/allocator_interface.h, which not every compiler
// ships). A build without the sanitizers has none: its inputs are held to their time only.
extern "C" {
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                                     void (*onFree)(const volatile void*));
__attribute__((weak)) size_t __sanitizer_get_allocated_size(const volatile void* block);
int __real_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
}

namespace {

constexpr double MinimumSeconds = 2;
constexpr double LoadHeadroom = 3;
constexpr int64_t MinimumHeapMB = 128;
constexpr int64_t BytesPerInputByte = 128;
constexpr int64_t MinimumAllocatedMB = 16;

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The heap's growth since the input began, never below zero, its peak, and all the input
// allocated.
std::atomic<int64_t> heapGrowth{0};
std::atomic<int64_t> heapPeak{0};
std::atomic<int64_t> allocated{0};

void onMalloc(const volatile void* /*block*/, size_t size)
{
    allocated.fetch_add(int64_t(size), std::memory_order_relaxed);
    const int64_t now = heapGrowth.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
    int64_t peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* block)
{
    if (!block)
        return;
    const auto size = int64_t(__sanitizer_get_allocated_size(block));
    int64_t growth = heapGrowth.load(std::memory_order_relaxed);
    while (!heapGrowth.compare_exchange_weak(growth, std::max<int64_t>(0, growth - size), std::memory_order_relaxed)) {
    }
}

const bool hooked = &__sanitizer_install_malloc_and_free_hooks && &__sanitizer_get_allocated_size
    && __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;

struct Share {
    double seconds;
    int64_t heapBytes;
    int64_t allocatedBytes;  // 0: not held
};

Share shareOf(size_t size)
{
    const double timeout = KESTRIN_FUZZ_TIMEOUT;
    const double least = std::min(MinimumSeconds, timeout);
    const int64_t perByte = KESTRIN_FUZZ_ALLOCATED_PER_BYTE;
    return {LoadHeadroom * std::max(least, timeout * double(size) / double(KESTRIN_FUZZ_MAX_LEN)),
            std::max(MinimumHeapMB << 20, BytesPerInputByte * int64_t(size)),
            perByte > 0 ? std::max(MinimumAllocatedMB << 20, perByte * int64_t(size)) : 0};
}

struct Cost {
    int result;
    double seconds;
    int64_t heapBytes;
    int64_t allocatedBytes;
};

Cost run(const uint8_t* data, size_t size)
{
    heapGrowth = 0;
    heapPeak = 0;
    allocated = 0;
    const double start = processorSeconds();
    const int result = __real_LLVMFuzzerTestOneInput(data, size);
    return {result, processorSeconds() - start, hooked ? heapPeak.load() : 0, hooked ? allocated.load() : 0};
}


// KESTRIN_FUZZ_COSTS set: each input's cost and share on stderr, to see how near a seed comes.
const bool reportsCosts = std::getenv("KESTRIN_FUZZ_COSTS") != nullptr;

} // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The target's one-time set-up (its world, first-use caches) is done before the first input.
    static const int warmedUp = __real_LLVMFuzzerTestOneInput(data, 0);
    (void)warmedUp;
    const Share share = shareOf(size);
    const Cost cost = run(data, size);
    if (reportsCosts) {
        char allocatedShare[32] = "";
        if (share.allocatedBytes > 0)
            std::snprintf(allocatedShare, sizeof allocatedShare, " of %lld MB", static_cast<long long>(share.allocatedBytes >> 20));
        std::fprintf(stderr, "cost: %.3f s of %.2f s, %lld MB of %lld MB, %lld MB%s allocated in all for %zu bytes\n",
                     cost.seconds, share.seconds, static_cast<long long>(cost.heapBytes >> 20),
                     static_cast<long long>(share.heapBytes >> 20), static_cast<long long>(cost.allocatedBytes >> 20),
                     allocatedShare, size);
    }
    if (cost.seconds > share.seconds) {
        std::fprintf(stderr, "slow for its size: %.2f s of processor time for %zu bytes, over its share of %.2f s (%.2f s for %d bytes, times %.0f)\n",
                     cost.seconds, size, share.seconds, double(KESTRIN_FUZZ_TIMEOUT), KESTRIN_FUZZ_MAX_LEN, LoadHeadroom);
        std::abort();
    }
    if (cost.heapBytes > share.heapBytes) {
        std::fprintf(stderr, "large for its size: the heap grew by %lld MB for %zu bytes, over its share of %lld MB\n",
                     static_cast<long long>(cost.heapBytes >> 20), size, static_cast<long long>(share.heapBytes >> 20));
        std::abort();
    }
    if (share.allocatedBytes > 0 && cost.allocatedBytes > share.allocatedBytes) {
        std::fprintf(stderr, "busy for its size: it allocated %lld MB in all for %zu bytes, over its share of %lld MB\n",
                     static_cast<long long>(cost.allocatedBytes >> 20), size, static_cast<long long>(share.allocatedBytes >> 20));
        std::abort();
    }
    return cost.result;
}
