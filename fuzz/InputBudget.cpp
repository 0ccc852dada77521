// Slow for its size: the target's time-out (KESTRIN_FUZZ_TIMEOUT) is what its largest input
// (KESTRIN_FUZZ_MAX_LEN) may take under the sanitizers; a smaller input gets its size's share of
// it, never less than MinimumSeconds. An input over its share ends as a finding, so a cost that
// grows faster than the input shows at a modest size, long before the largest inputs meet the
// time-out. libFuzzer calls the target through this wrapper (the linker's --wrap); the processor
// time is measured, so a busy machine does not make a sound input look slow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr double MinimumSeconds = 2;

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const double start = processorSeconds();
    const int result = __real_LLVMFuzzerTestOneInput(data, size);
    const double seconds = processorSeconds() - start;
    const double share = std::max(MinimumSeconds, double(KESTRIN_FUZZ_TIMEOUT) * double(size) / double(KESTRIN_FUZZ_MAX_LEN));
    if (seconds > share) {
        std::fprintf(stderr, "slow for its size: %.2f s of processor time for %zu bytes, over its share of %.2f s (%d s for %d bytes)\n",
                     seconds, size, share, KESTRIN_FUZZ_TIMEOUT, KESTRIN_FUZZ_MAX_LEN);
        std::abort();
    }
    return result;
}
