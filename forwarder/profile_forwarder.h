// The forwarding command of zav-vcam: one camera profile, converted to NV12,
// into the frame queue of one virtual-camera instance. Windows only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_kit.h"
#include "forwarder/command_line.h"
#include "forwarder/forward_result.h"
#include "frame_bridge/frame_bridge.h"
#include "pixels/mjpeg_decoder.h"

struct FrameQueue;

namespace zav {

// Written by forward_frame on the kit's streaming thread. The main thread
// watches `received` advance while capture runs, and reads the rest only
// after Stop has returned. Every frame counts once in `received` and once in
// exactly one of the other three.
struct FrameCounters {
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> forwarded{0};
    std::atomic<std::uint64_t> dropped{0};            // no NV12 path, too short, or not the queue's size
    std::atomic<std::uint64_t> conversion_failed{0};  // refused by the conversion (also a damaged JPEG)
    std::atomic<PixelFormat> last_format{PixelFormat::Any};
    // Why, for the person at the console: each refused frame also counts in
    // one of these (a frame refused for none of them, in none).
    std::atomic<std::uint64_t> damaged{0};      // MJPEG cut off or corrupted on the way (conversion failed)
    std::atomic<std::uint64_t> unsupported{0};  // a format or JPEG kind with no NV12 path (either)
    std::atomic<std::uint64_t> wrong_size{0};   // shorter than its format, or not the queue's size (dropped)
};

// What the frame callback works on. The main thread fills `queue`, `width`,
// `height` and `decoder` before capture starts and leaves them alone until
// Stop has returned. Frames are converted straight into the queue's slot.
struct ForwardTarget {
    FrameQueue* queue = nullptr;
    std::int32_t width = 0;  // the queue's frame size
    std::int32_t height = 0;
    MjpegDecoderHandle decoder;  // set only when MJPEG frames are decoded (--decode-mjpeg)
    // The bridge to a camera source in another session, or null.
    FrameBridgeWriter* bridge = nullptr;
    FrameCounters counters;
};

// Runs on the main thread, once per process. `camera` is a list position or
// a friendly name; `duration_ms` of 0 or less forwards until SIGINT/SIGTERM.
// A camera that goes away (the kit reports it lost, or it stops delivering
// after it had delivered) ends forwarding early, with kExitCameraGone.
// `options`: a size inside a range profile, how long capture may stay
// without a first frame (kExitNothingForwarded), and whether an MJPEG
// profile goes through, decoded frame by frame.
ForwardResult run_profile_forwarder(const std::string& camera, std::int32_t profile, std::int32_t instance,
                                    std::int32_t duration_ms, const ForwardOptions& options);

// The frame callback, on the kit's streaming thread, one call at a time.
// `config` is the kit's current record for this frame; `stop_time` and `roll`
// are not used.
void forward_frame(ForwardTarget& target, const DShow::VideoConfig& config, const std::uint8_t* data, std::size_t size,
                   std::int64_t start_time, std::int64_t stop_time, std::int32_t roll);

// SIGINT and SIGTERM: only raises the stop flag that the wait loop polls.
void handle_stop_signal(int signal_number);

// Bytes of one NV12 frame of width x height for the queue, false when the
// frame is too big for a queue whose block and offsets are 32-bit.
bool nv12_queue_frame_size(std::int32_t width, std::int32_t height, std::uint32_t& frame_size);

}  // namespace zav
