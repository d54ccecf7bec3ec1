/*
 * Turns the outcome of a capture into text, one fact per line. Most values are printed as the
 * capture recorded them; the verdict on the start times and the frame rate are worked out here
 * through the stream checks. A capture without samples still gives a report: the format lines are
 * left out and the start and stamp lines read "none".
 */
#include "tools/vcam_client/client_report.h"

#include <cstdio>

#include "tools/vcam_client/client_options.h"

namespace {

// Two decimals are enough for a rate: an interval of 333333 gives 10000000 / 333333, printed as
// "30.00".
std::string fixed2(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

// The order of the tests matters. For an empty capture the check leaves first_break at -1, so
// "none" has to be returned before that value serves as an index.
std::string stamps_line(const CaptureOutcome& outcome) {
    const StampCheck check = check_consecutive_starts(outcome.times);
    if (check.consecutive) return "consecutive by the interval";
    if (outcome.times.empty()) return "none";
    // n samples have n - 1 steps between them, so 30 samples with two uneven steps read "2 of 29
    // steps".
    if (check.increasing) {
        return "increasing, " + std::to_string(check.off_interval) + " of " + std::to_string(outcome.times.size() - 1) +
               " steps off the interval";
    }
    // Here the capture has samples and is not increasing; the check sets first_break whenever that
    // is so, which makes the index valid.
    const std::size_t at = static_cast<std::size_t>(check.first_break);
    if (!outcome.times[at].has_times) return "not increasing: sample " + std::to_string(at) + " has no start time";
    return "not increasing: sample " + std::to_string(at) + " starts " + std::to_string(check.step) + " after sample " +
           std::to_string(at - 1);
}

std::string start_line(const CaptureOutcome& outcome, bool first) {
    if (outcome.times.empty()) return "none";
    const SampleTimes& times = first ? outcome.times.front() : outcome.times.back();
    return times.has_times ? std::to_string(times.start) : "none";
}

}  // namespace

std::string format_capture_report(const std::string& camera, const CaptureOutcome& outcome, bool with_grey) {
    std::string report;
    auto line = [&report](const char* name, const std::string& value) {
        report += name;
        report += ": ";
        report += value;
        report += '\n';
    };
    line("camera", camera);
    line("connected", outcome.connected ? describe_video_format(outcome.connection) : std::string("unknown"));
    if (!outcome.times.empty()) {
        const DShow::VideoFormat& f = outcome.last_format;
        line("format", client_format_name(f.format));
        line("size", std::to_string(f.width) + "x" + std::to_string(f.height));
        // The rate is added only for a positive interval, which keeps zero out of the division.
        line("interval", std::to_string(f.interval) +
                             (f.interval > 0 ? " (" + fixed2(10000000.0 / static_cast<double>(f.interval)) + " fps)"
                                             : std::string()));
    }
    line("samples", std::to_string(outcome.times.size()));
    line("media type changes", std::to_string(outcome.media_type_changes));
    line("first start", start_line(outcome, true));
    line("last start", start_line(outcome, false));
    line("stamps", stamps_line(outcome));
    const double rate = measured_frame_rate(outcome.times.size(), outcome.arrival_seconds);
    line("frame rate", rate > 0.0 ? fixed2(rate) + " fps (wall clock)" : std::string("unknown"));
    if (with_grey) {
        // Tested before the grey flag, which says nothing about pixels when no sample came.
        if (outcome.times.empty()) {
            line("grey", "no samples");
        } else if (outcome.grey) {
            line("grey", "every byte 127");
        } else {
            line("grey", "no: sample " + std::to_string(outcome.grey_break_sample) + " has " +
                             std::to_string(outcome.grey_break_value) + " at byte " +
                             std::to_string(outcome.grey_break_offset));
        }
    }
    return report;
}
