/*
 * Judges a finished capture from plain numbers: whether the start times follow the intervals,
 * where a buffer leaves a flat value, and how fast samples arrived.
 */
#include "tools/vcam_client/stream_checks.h"

StampCheck check_consecutive_starts(const std::vector<SampleTimes>& samples) {
    StampCheck check;
    if (samples.empty()) return check;
    if (!samples[0].has_times) {
        check.first_break = 0;
        return check;
    }
    check.increasing = true;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const SampleTimes& previous = samples[i - 1];
        const SampleTimes& current = samples[i];
        if (!current.has_times) {
            if (check.first_break < 0) check.first_break = static_cast<std::int64_t>(i);
            check.increasing = false;
            return check;
        }
        // Compared with the previous sample's interval, as the format can change between samples.
        // With intervals of 333333, starts 0, 333333, 700000 give a last step of 366667:
        // off_interval 1, first_break 2, still increasing.
        const std::int64_t step = current.start - previous.start;
        if (step == previous.interval) continue;
        ++check.off_interval;
        if (check.first_break < 0) {
            check.first_break = static_cast<std::int64_t>(i);
            check.step = step;
        }
        // A step that does not go forward replaces an earlier, merely uneven break and ends the
        // check.
        if (step <= 0) {
            check.increasing = false;
            check.first_break = static_cast<std::int64_t>(i);
            check.step = step;
            return check;
        }
    }
    check.consecutive = check.off_interval == 0;
    return check;
}

std::size_t first_byte_other_than(const std::uint8_t* data, std::size_t size, std::uint8_t value) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != value) return i;
    }
    return size;
}

double measured_frame_rate(std::size_t samples, double seconds) {
    // The negated comparison also turns away NaN.
    if (samples < 2 || !(seconds > 0.0)) return 0.0;
    // Gaps are counted, not samples: 31 arrivals over one second are 30 fps.
    return static_cast<double>(samples - 1) / seconds;
}
