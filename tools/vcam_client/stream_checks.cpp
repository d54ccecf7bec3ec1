#include "tools/vcam_client/stream_checks.h"

StampCheck check_consecutive_starts(const std::vector<SampleTimes>& samples) {
    StampCheck check;
    if (samples.empty()) return check;
    if (!samples[0].has_times) {
        check.first_break = 0;
        return check;
    }
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const SampleTimes& previous = samples[i - 1];
        const SampleTimes& current = samples[i];
        if (!current.has_times) {
            check.first_break = static_cast<std::int64_t>(i);
            return check;
        }
        if (current.start - previous.start != previous.interval) {
            check.first_break = static_cast<std::int64_t>(i);
            check.step = current.start - previous.start;
            return check;
        }
    }
    check.consecutive = true;
    return check;
}

std::size_t first_byte_other_than(const std::uint8_t* data, std::size_t size, std::uint8_t value) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != value) return i;
    }
    return size;
}

double measured_frame_rate(std::size_t samples, double seconds) {
    if (samples < 2 || !(seconds > 0.0)) return 0.0;
    return static_cast<double>(samples - 1) / seconds;
}
