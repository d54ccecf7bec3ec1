#include "forwarder/profile_forwarder.h"

#include <chrono>
#include <csignal>
#include <limits>
#include <optional>
#include <thread>

#include "forwarder/camera_selection.h"
#include "forwarder/console_events.h"
#include "forwarder/display_name.h"
#include "forwarder/forward_status.h"
#include "forwarder/frame_stall.h"
#include "forwarder/next_steps.h"
#include "forwarder/own_cameras.h"
#include "forwarder/profile_size.h"
#include "common/win/com_scope.h"
#include "pixels/nv12_conversion.h"
#include "common/pixel_format_names.h"
#include "frame_queue/frame_queue.h"
#include "frame_queue/fit_mapping.h"
#include "frame_queue/frame_queue_block.h"
#include "common/win/win_handles.h"

namespace zav {
namespace {

// Static so the signal handler reaches it; lock-free, so storing from the
// handler is safe.
std::atomic<bool> stop_requested{false};

PixelFormat effective_format(const DShow::VideoConfig& config) {
    return config.deliveredFormat != PixelFormat::Any ? config.deliveredFormat : config.requestedFormat;
}

std::string counter_text(const FrameCounters& counters) {
    return "received " + std::to_string(counters.received.load()) + ", dropped " +
           std::to_string(counters.dropped.load()) + ", conversion failed " +
           std::to_string(counters.conversion_failed.load());
}

// Why the wait for the end of forwarding ended.
enum class CaptureEnd {
    Stopped,       // by a stop signal or the duration
    CameraGone,    // the kit reported the camera lost, or its frames stopped
    NoFirstFrame,  // the camera sent nothing within the first-frame limit
};

// The main thread, in steps of 50 ms, while the kit's streaming thread
// delivers: a stop signal or the duration ends it as asked; the device's
// loss report or a stall of the frame count ends it as the camera went away.
// The camera's silence (the stall, the first frame) is timed on the
// forwarder's running clock, which does not count a time the process itself
// was held; the duration is the user's, on the steady clock.
CaptureEnd wait_for_end(DShow::CaptureDevice& device, const FrameCounters& counters, std::int32_t duration_ms,
                        std::chrono::milliseconds stall_limit, std::int32_t first_frame_ms, ForwardStatus& status) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (stop_requested.load()) {
        return CaptureEnd::Stopped;
    }
    RunningClock running;
    const Clock::time_point running_start = running_clock_read(running, start);
    FrameStall stall{stall_limit};
    for (;;) {
        if (duration_ms > 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (elapsed >= duration_ms) {
                return CaptureEnd::Stopped;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Clock::time_point now = Clock::now();
        status_update(status, counters, now);
        if (stop_requested.load()) {
            return CaptureEnd::Stopped;
        }
        const Clock::time_point running_now = running_clock_read(running, now);
        if (device.DeviceLost() || frame_stall_check(stall, counters.received.load(), running_now)) {
            return CaptureEnd::CameraGone;
        }
        // The stall check starts at the first frame; a camera that never
        // sends one would otherwise keep the queue Starting for good.
        if (first_frame_ms > 0 && counters.received.load() == 0 &&
            running_now - running_start >= std::chrono::milliseconds(first_frame_ms)) {
            return CaptureEnd::NoFirstFrame;
        }
    }
}

}  // namespace

void handle_stop_signal(int) {
    stop_requested.store(true);
}

bool nv12_queue_frame_size(std::int32_t width, std::int32_t height, std::uint32_t& frame_size) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 / 2;
    FrameQueueLayout layout{};
    if (bytes > std::numeric_limits<std::uint32_t>::max() ||
        !frame_queue_layout(static_cast<std::uint32_t>(bytes), layout)) {
        return false;
    }
    frame_size = static_cast<std::uint32_t>(bytes);
    return true;
}

void forward_frame(ForwardTarget& target, const DShow::VideoConfig& config, const std::uint8_t* data, std::size_t size,
                   std::int64_t start_time, std::int64_t, std::int32_t) {
    FrameCounters& counters = target.counters;
    counters.received.fetch_add(1);
    const PixelFormat format = effective_format(config);
    counters.last_format.store(format);
    const bool decoded = format == PixelFormat::MJPEG && target.decoder != nullptr;
    const Nv12SourceKind kind = nv12_source_kind(format);
    if (kind == Nv12SourceKind::NotSupported && !decoded) {
        counters.dropped.fetch_add(1);
        counters.unsupported.fetch_add(1);
        return;
    }
    // The kit updates its record when the device switches media types while
    // running, so the size and row order are this frame's, not the ones
    // configured at start.
    const std::int32_t width = config.width;
    const std::int32_t height = config.height;
    // The queue's slots hold frames of the size it was created with; a frame
    // of any other size would overrun them or be read with the wrong rows.
    if (size < expected_frame_size(format, width, height) || width != target.width || height != target.height) {
        counters.dropped.fetch_add(1);
        counters.wrong_size.fetch_add(1);
        return;
    }
    // One pass: the frame is converted (or decoded) straight into the slot
    // the next publication names. A frame that fails half-way is never
    // published; the next frame takes the same slot again.
    std::uint8_t* slot = frame_queue_take_slot(target.queue);
    if (slot == nullptr) {
        counters.conversion_failed.fetch_add(1);
        return;
    }
    if (decoded) {
        const MjpegDecodeResult result = mjpeg_decode_to_nv12(*target.decoder, data, size, width, height, slot);
        if (result == MjpegDecodeResult::WrongSize) {
            counters.dropped.fetch_add(1);
            counters.wrong_size.fetch_add(1);
            return;
        }
        if (result != MjpegDecodeResult::Ok) {
            counters.conversion_failed.fetch_add(1);
            (result == MjpegDecodeResult::Unsupported ? counters.unsupported : counters.damaged).fetch_add(1);
            return;
        }
    } else if (!convert_frame_into_nv12(kind, data, size, width, height, slot,
                                        source_row_order(format, config.flipped))) {
        counters.conversion_failed.fetch_add(1);
        return;
    }
    frame_queue_publish(target.queue, start_time);
    // Once more for a Media Foundation camera in another session, only
    // while one reads.
    frame_bridge_writer_forward(target.bridge, slot, start_time);
    counters.forwarded.fetch_add(1);
}

namespace {

constexpr const char* kPickAnotherProfile =
    "Pick another profile: zav-vcam --list-cameras marks the profiles that can be forwarded.";

// Each step below returns kExitOk to go on, or the result that ends the
// command; they run on the main thread in the order run_profile_forwarder
// gives them.
bool failed(const ForwardResult& result) {
    return result.code != kExitOk;
}

struct ChosenProfile {
    DShow::CaptureDeviceInfo camera;
    DShow::FormatCaps caps;
};

// The camera and the profile that the command's words name, and one that can
// be forwarded at all; no device and no queue exist yet.
ForwardResult choose_profile(const std::string& camera, std::int32_t profile, const ForwardOptions& options,
                             ChosenProfile& chosen) {
    const std::vector<DShow::CaptureDeviceInfo> cameras = enumerate_cameras();
    std::optional<DShow::CaptureDeviceInfo> found = find_camera(cameras, camera);
    if (!found) {
        return {kExitNotFound, "camera not found: " + camera, camera_not_found_hint(camera)};
    }
    if (ForwardResult refused = refuse_own_camera(*found); failed(refused)) {
        return refused;
    }
    const std::vector<DShow::FormatCaps>& caps = found->caps;
    if (profile < 0 || static_cast<std::size_t>(profile) >= caps.size()) {
        if (caps.empty()) {
            return {kExitNotFound, "profile index out of range (camera has no profiles)",
                    "The camera lists no formats: another program may be using it. Close it and try again."};
        }
        return {kExitNotFound, "profile index out of range (0-" + std::to_string(caps.size() - 1) + ")",
                "zav-vcam -l <camera> lists the camera's profile numbers."};
    }
    chosen.caps = caps[static_cast<std::size_t>(profile)];
    chosen.camera = std::move(*found);
    if (!is_listed_format(chosen.caps.format, options.decode_mjpeg)) {
        return {kExitNotForwardable,
                std::string("compressed format ") + pixel_format_name(chosen.caps.format) +
                    " is not supported for NV12 forwarding",
                compressed_profile_hint(chosen.caps.format)};
    }
    if (options.width > 0 || options.height > 0) {
        const std::string refused = profile_size_error(chosen.caps, profile, options.width, options.height);
        if (!refused.empty()) {
            return {kExitNotFound, refused, "Pick a size from the range shown, or leave -s out for the smallest."};
        }
    }
    return {};
}

// Builds the graph and gives the device the profile's media type, with
// forward_frame as its frame callback. On success `config` holds what the
// device will deliver.
ForwardResult open_camera(DShow::CaptureDevice& device, const ChosenProfile& chosen, const ForwardOptions& options,
                          ForwardTarget& target, DShow::VideoConfig& config) {
    if (!device.IsReady()) {
        return {kExitGraphNotBuilt, "failed to initialize DirectShow graph",
                "DirectShow is not available: on N editions of Windows, install the Media Feature Pack."};
    }
    config.name = chosen.camera.name;
    config.path = chosen.camera.path;
    config.useDefaultFormat = false;
    config.callback = [&target](const DShow::VideoConfig& frame_config, const std::uint8_t* data, std::size_t size,
                                std::int64_t start_time, std::int64_t stop_time, std::int32_t roll) {
        forward_frame(target, frame_config, data, size, start_time, stop_time, roll);
    };
    const bool sized = options.width > 0 && options.height > 0;
    config.width = sized ? options.width : chosen.caps.minWidth;
    config.height = sized ? options.height : chosen.caps.minHeight;
    config.flipped = false;
    config.frameInterval = chosen.caps.minInterval;
    config.deliveredFormat = chosen.caps.format;
    config.requestedFormat = chosen.caps.format;
    if (FAILED(device.SetVideoConfig(&config))) {
        return {kExitProfileRefused, "requested camera profile is unsupported",
                "The camera refused this profile: pick another one (zav-vcam -l <camera> lists them)."};
    }
    return {};
}

// The frames the queue will hold, from what the device will deliver.
struct QueueFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t interval = 0;
    std::uint32_t size = 0;
};

ForwardResult queue_frame_of(const DShow::VideoConfig& config, const DShow::FormatCaps& caps, bool decode_mjpeg,
                             QueueFrame& frame) {
    const PixelFormat format = effective_format(config);
    const bool decoded = decode_mjpeg && format == PixelFormat::MJPEG;
    if (nv12_source_kind(format) == Nv12SourceKind::NotSupported && !decoded) {
        return {kExitNotForwardable,
                std::string("raw format ") + pixel_format_name(format) + " is not supported for NV12 forwarding",
                kPickAnotherProfile};
    }
    frame.width = config.width;
    frame.height = config.height;
    frame.interval = config.frameInterval >= 1 ? config.frameInterval : caps.minInterval;
    if (frame.width <= 0 || frame.height <= 0 || frame.width % 2 != 0 || frame.height % 2 != 0) {
        return {kExitNotForwardable, "camera profile dimensions must be positive and even for NV12 forwarding",
                "Pick a profile with an even width and height, or an even size inside a range profile with -s."};
    }
    if (!nv12_queue_frame_size(frame.width, frame.height, frame.size)) {
        return {kExitNotForwardable, "camera profile dimensions are too large for NV12 forwarding",
                "Pick a smaller profile, or a smaller size with -s."};
    }
    return {};
}

// Creates the instance's queue and hands it to the frame callback. Every
// refusal reads as "in use": the queue does not tell its causes apart.
// How long a new forwarder waits for a dead block of its name to go.
constexpr std::uint32_t dead_queue_wait_ms = 3'000;

ForwardResult create_queue(const QueueFrame& frame, std::int32_t instance, ForwardTarget& target, QueueHandle& queue) {
    // A block its last forwarder left (closed, or killed) may still be held
    // by apps for a moment; a live forwarder's is refused at once.
    queue.reset(frame_queue_create_once_free(static_cast<std::uint32_t>(frame.width),
                                             static_cast<std::uint32_t>(frame.height), frame.interval,
                                             FrameQueueFormat::NV12, frame.size, instance, dead_queue_wait_ms));
    if (!queue) {
        return {kExitQueueInUse, "virtual camera queue instance " + std::to_string(instance) + " already in use",
                "Another zav-vcam forwards to that virtual camera: stop it, or forward to the other one (-i 0 or "
                "-i 1)."};
    }
    // Published to the streaming thread by Start, which creates or wakes it.
    target.queue = queue.get();
    target.width = frame.width;
    target.height = frame.height;
    return {};
}

// The fit block apps read when they take up the queue, made once the queue
// is ours and before its first frame. Stretch is what apps do without one,
// so only --fit crop makes it.
ForwardResult create_fit_block(FrameFit fit, std::int32_t instance, UniqueHandle& block) {
    if (fit == FrameFit::Stretch) {
        return {};
    }
    block.reset(create_fit_mapping(instance, fit));
    if (!block) {
        return {kExitQueueInUse,
                "virtual camera instance " + std::to_string(instance) + ": its --fit setting could not be made"};
    }
    return {};
}

ForwardResult start_capture(DShow::CaptureDevice& device) {
    if (FAILED(device.ConnectFilters())) {
        return {kExitNotConnected, "failed to connect DirectShow filters",
                "The camera's driver refused the connection: try another profile, or unplug and replug the camera."};
    }
    const HRESULT started = device.Start();
    if (FAILED(started)) {
        return {kExitNotStarted,
                DShow::is_device_in_use(started) ? "camera is already in use" : "failed to start camera capture",
                "Close the other app that uses the camera (a video call, the camera app) and try again; or unplug "
                "and replug the camera."};
    }
    return {};
}

// Returns once capture has stopped: no callback runs after this, so the
// queue, the buffer and the counters are the main thread's alone again.
CaptureEnd capture_until_stopped(DShow::CaptureDevice& device, const FrameCounters& counters, std::int32_t duration_ms,
                                 std::int64_t frame_interval, std::int32_t first_frame_ms, ForwardStatus& status) {
    // Installed only now: an interrupt before capture runs ends the process
    // the ordinary way, with nothing to stop or report.
    stop_requested.store(false);
    std::signal(SIGINT, handle_stop_signal);
    std::signal(SIGTERM, handle_stop_signal);
    watch_console_events();
    const CaptureEnd end =
        wait_for_end(device, counters, duration_ms, frame_stall_limit(frame_interval), first_frame_ms, status);
    status_end(status);
    device.Stop();
    return end;
}

// How the status line names what is forwarded: "[2] 640x480 YUY2".
std::string profile_text(std::int32_t profile, const DShow::VideoConfig& config) {
    const PixelFormat format = effective_format(config);
    const char* name = pixel_format_table_name(format);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
    // "literal" + std::string at -O3.
    std::string text = "[";
    text += std::to_string(profile);
    text += "] ";
    text += std::to_string(config.width);
    text += "x";
    text += std::to_string(config.height);
    text += " ";
    text += name != nullptr ? name : pixel_format_name(format);
    return text;
}

ForwardResult summarise(const FrameCounters& counters, CaptureEnd end, std::int32_t first_frame_ms) {
    if (end == CaptureEnd::NoFirstFrame) {
        return {kExitNothingForwarded,
                "camera sent no frames within " + std::to_string(first_frame_ms) +
                    " ms of the start of capture (--first-frame-ms to wait longer)",
                "Check that no other app holds the camera and that it is switched on; --first-frame-ms 30000 "
                "waits 30 s, 0 for ever."};
    }
    if (end == CaptureEnd::CameraGone) {
        return {kExitCameraGone,
                "camera disconnected (forwarded " + std::to_string(counters.forwarded.load()) +
                    " NV12 frames before it went away)",
                "Plug the camera back in and start zav-vcam again; the apps show grey until then."};
    }
    if (counters.forwarded.load() > 0) {
        return {kExitOk, "forwarded " + std::to_string(counters.forwarded.load()) + " NV12 frames (" +
                             counter_text(counters) + ")"};
    }
    return {kExitNothingForwarded,
            "capture started but no frames forwarded (" + counter_text(counters) + ", format " +
                pixel_format_name(counters.last_format.load()) + ")",
            nothing_forwarded_hint(counters.received.load())};
}

// The decoder of an MJPEG profile, made before capture starts.
ForwardResult prepare_decoder(const DShow::VideoConfig& config, bool decode_mjpeg, ForwardTarget& target) {
    if (!decode_mjpeg || effective_format(config) != PixelFormat::MJPEG) {
        return {};
    }
    target.decoder.reset(mjpeg_decoder_create());
    if (target.decoder == nullptr) {
        return {kExitNotForwardable, "MJPEG decoder could not be set up for NV12 forwarding", kPickAnotherProfile};
    }
    return {};
}

}  // namespace

ForwardResult run_profile_forwarder(const std::string& camera, std::int32_t profile, std::int32_t instance,
                                    std::int32_t duration_ms, const ForwardOptions& options) {
    // Declaration order is release order reversed: on every way out the queue
    // closes first, then the callback's target, the configuration, the device
    // (whose capture has stopped by then), the profile, and COM last.
    const ComScope com(ComScope::Apartment::MultiThreaded);
    ChosenProfile chosen;
    if (ForwardResult result = choose_profile(camera, profile, options, chosen); failed(result)) {
        return result;
    }
    DShow::CaptureDevice device(true);
    DShow::VideoConfig config;
    ForwardTarget target;
    if (ForwardResult result = open_camera(device, chosen, options, target, config); failed(result)) {
        return result;
    }
    QueueFrame frame;
    if (ForwardResult result = queue_frame_of(config, chosen.caps, options.decode_mjpeg, frame); failed(result)) {
        return result;
    }
    if (ForwardResult result = prepare_decoder(config, options.decode_mjpeg, target); failed(result)) {
        return result;
    }
    UniqueHandle fit_block;  // outlives the queue: apps see the queue stop first
    QueueHandle queue;
    if (ForwardResult result = create_queue(frame, instance, target, queue); failed(result)) {
        return result;
    }
    if (ForwardResult result = create_fit_block(options.fit, instance, fit_block); failed(result)) {
        return result;
    }
    // Released before the queue: the bridge's readers see the end first.
    const BridgeWriterHandle bridge(frame_bridge_writer_create(
        instance, static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height), frame.interval));
    target.bridge = bridge.get();
    if (ForwardResult result = start_capture(device); failed(result)) {
        return result;
    }
    ForwardStatus status;
    status_begin(status, display_name_of_wide(chosen.camera.name), profile_text(profile, config), instance);
    const CaptureEnd end =
        capture_until_stopped(device, target.counters, duration_ms, frame.interval, options.first_frame_ms, status);
    // Closing marks the queue Stopped: the apps show grey, also after a
    // camera that went away.
    queue.reset();
    return summarise(target.counters, end, options.first_frame_ms);
}

}  // namespace zav
