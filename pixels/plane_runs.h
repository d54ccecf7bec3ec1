// Tightly packed planes are one long row: a kernel that reads and writes
// them at the same pace can take the whole plane in one call, which spares
// the per-row call and tail of a frame's hundreds of rows. Included by the
// frame functions only (never by a file built for another instruction set).
#pragma once

#include <algorithm>
#include <cstddef>

// Calls run(start, count) over [0, total) in runs whose count fits an int.
template <class Run>
void for_each_run(std::size_t total, Run run) {
    constexpr std::size_t kLongest = std::size_t{1} << 30;
    for (std::size_t start = 0; start < total; start += kLongest) {
        run(start, static_cast<int>(std::min(total - start, kLongest)));
    }
}
