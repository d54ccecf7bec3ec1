// The performance counter in 100 ns units, the unit of DirectShow times.
// Windows only.
#pragma once

#include <cstdint>

// QueryPerformanceCounter scaled to 100 ns units; the frequency is read once
// per process. Safe from any thread.
std::uint64_t performance_clock_now();
