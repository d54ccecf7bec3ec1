// One capture: a graph from a device's capture pin straight to our sink
// (no Smart Tee, so the sink's wishes reach the source), run until enough
// samples arrived or the time-out passed. Windows only; COM must be
// initialised (multithreaded) on the calling thread.
#pragma once

#include <dshow.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dshow/media_type.h"
#include "tools/vcam_client/format_choice.h"
#include "tools/vcam_client/stream_checks.h"

struct CaptureRequest {
    PixelFormat format = PixelFormat::Any;  // Any: the pin's current format
    std::int32_t width = 0;                 // 0 x 0: any size
    std::int32_t height = 0;
    std::int32_t frames = 30;
    std::int32_t timeout_ms = 10000;
    bool keep_sample = false;      // copy one sample out for saving
    std::int32_t save_index = -1;  // which one; -1: the last
    bool check_grey = false;
};

struct CaptureOutcome {
    int code = 0;       // ClientExit
    std::string error;  // set where code is not 0

    std::vector<OfferedFormat> offered;  // what the pin offered, in order
    bool connected = false;
    DShow::VideoFormat connection;  // the type the pins connected with

    std::vector<SampleTimes> times;      // one per received sample, in order
    DShow::VideoFormat last_format;      // the type the last sample was in
    double arrival_seconds = 0.0;        // first to last arrival, wall clock
    std::size_t media_type_changes = 0;  // samples that brought a new type

    bool grey = true;  // every byte of every sample was 127 (when checked)
    std::int64_t grey_break_sample = -1;
    std::size_t grey_break_offset = 0;
    std::uint8_t grey_break_value = 0;

    std::int64_t kept_index = -1;  // the sample kept for saving, or -1
    DShow::VideoFormat kept_format;
    std::vector<std::uint8_t> kept_bytes;
};

// Builds the graph around `source` (already created, not in a graph), runs it
// and fills `outcome`; outcome.code tells success or the first failure.
void run_capture(IBaseFilter* source, const CaptureRequest& request, CaptureOutcome& outcome);
