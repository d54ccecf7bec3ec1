#include "common/win/performance_clock.h"

#include <windows.h>

namespace {

double performance_frequency() {
    // Fixed at boot. A function-local static is initialised once even when
    // several threads reach it together.
    static const double frequency = [] {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    return frequency;
}

}  // namespace

std::uint64_t performance_clock_now() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<std::uint64_t>(static_cast<double>(counter.QuadPart) * 10'000'000.0 / performance_frequency());
}
