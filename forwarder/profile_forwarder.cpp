#include "forwarder/profile_forwarder.h"

#include <chrono>
#include <csignal>
#include <limits>
#include <optional>
#include <thread>

#include "forwarder/camera_selection.h"
#include "common/win/com_initialization.h"
#include "pixels/nv12_conversion.h"
#include "common/pixel_format_names.h"
#include "frame_queue/frame_queue.h"
#include "frame_queue/frame_queue_block.h"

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

void wait_for_stop(std::int32_t duration_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (stop_requested.load()) {
        return;
    }
    for (;;) {
        if (duration_ms > 0) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (elapsed >= duration_ms) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (stop_requested.load()) {
            return;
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

void forward_frame(ForwardTarget& target, const DShow::VideoConfig& config, const std::uint8_t* data,
                   std::size_t size, std::int64_t start_time, std::int64_t, std::int32_t) {
    FrameCounters& counters = target.counters;
    counters.received.fetch_add(1);
    const PixelFormat format = effective_format(config);
    counters.last_format.store(format);
    const Nv12SourceKind kind = nv12_source_kind(format);
    if (kind == Nv12SourceKind::NotSupported) {
        counters.dropped.fetch_add(1);
        return;
    }
    // The kit updates its record when the device switches media types while
    // running, so the size is this frame's, not the one configured at start.
    const std::int32_t width = config.width;
    const std::int32_t height = config.height;
    if (size < expected_frame_size(format, width, height)) {
        counters.dropped.fetch_add(1);
        return;
    }
    // The queue's slots hold frames of the size it was created with; a frame
    // of any other size would overrun them or be read with the wrong rows.
    if (width != target.width || height != target.height) {
        counters.dropped.fetch_add(1);
        return;
    }
    // An NV12 frame is already what the slot holds: it is copied once, from
    // the camera's buffer, instead of into the conversion buffer and again.
    if (kind == Nv12SourceKind::Nv12 && data != nullptr) {
        const std::uint8_t* chroma =
            data + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        frame_queue_write(target.queue, data, chroma, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(width), start_time);
        counters.forwarded.fetch_add(1);
        return;
    }
    if (!convert_frame_to_nv12(kind, data, size, width, height, target.conversion_buffer)) {
        counters.conversion_failed.fetch_add(1);
        return;
    }
    const std::uint8_t* luma = target.conversion_buffer.data();
    const std::uint8_t* chroma = luma + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    frame_queue_write(target.queue, luma, chroma, static_cast<std::uint32_t>(width),
                      static_cast<std::uint32_t>(width), start_time);
    counters.forwarded.fetch_add(1);
}

ForwardResult run_profile_forwarder(const std::string& camera, std::int32_t profile, std::int32_t instance,
                                    std::int32_t duration_ms) {
    // Declaration order is release order reversed: the queue closes first,
    // then the conversion buffer, the configuration, the device (only after
    // capture has stopped), the camera record, the list, and COM last.
    const ScopedComInitialization com(COINIT_MULTITHREADED);
    const std::vector<DShow::CaptureDeviceInfo> cameras = enumerate_cameras();
    const std::optional<DShow::CaptureDeviceInfo> chosen = find_camera(cameras, camera);
    if (!chosen) {
        return {2, "camera not found: " + camera};
    }
    const std::vector<DShow::FormatCaps>& caps = chosen->caps;
    if (profile < 0 || static_cast<std::size_t>(profile) >= caps.size()) {
        if (caps.empty()) {
            return {2, "profile index out of range (camera has no profiles)"};
        }
        return {2, "profile index out of range (0-" + std::to_string(caps.size() - 1) + ")"};
    }
    const DShow::FormatCaps& chosen_caps = caps[static_cast<std::size_t>(profile)];
    if (is_compressed_format(chosen_caps.format)) {
        return {9, std::string("compressed format ") + pixel_format_name(chosen_caps.format) +
                       " is not supported for NV12 forwarding"};
    }

    DShow::CaptureDevice device(true);
    if (!device.IsReady()) {
        return {4, "failed to initialize DirectShow graph"};
    }
    DShow::VideoConfig config;
    ForwardTarget target;
    config.name = chosen->name;
    config.path = chosen->path;
    config.useDefaultFormat = false;
    config.callback = [&target](const DShow::VideoConfig& frame_config, const std::uint8_t* data,
                                std::size_t size, std::int64_t start_time, std::int64_t stop_time,
                                std::int32_t roll) {
        forward_frame(target, frame_config, data, size, start_time, stop_time, roll);
    };
    config.width = chosen_caps.minWidth;
    config.height = chosen_caps.minHeight;
    config.flipped = false;
    config.frameInterval = chosen_caps.minInterval;
    config.deliveredFormat = chosen_caps.format;
    config.requestedFormat = chosen_caps.format;
    if (!device.SetVideoConfig(&config)) {
        return {5, "requested camera profile is unsupported"};
    }

    // From here on the record holds what the device will deliver.
    const std::int64_t interval = config.frameInterval >= 1 ? config.frameInterval : chosen_caps.minInterval;
    const PixelFormat format = effective_format(config);
    if (nv12_source_kind(format) == Nv12SourceKind::NotSupported) {
        return {9, std::string("raw format ") + pixel_format_name(format) + " is not supported for NV12 forwarding"};
    }
    const std::int32_t width = config.width;
    const std::int32_t height = config.height;
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
        return {9, "camera profile dimensions must be positive and even for NV12 forwarding"};
    }
    std::uint32_t frame_size = 0;
    if (!nv12_queue_frame_size(width, height, frame_size)) {
        return {9, "camera profile dimensions are too large for NV12 forwarding"};
    }

    QueueHandle queue(frame_queue_create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                         interval, FrameQueueFormat::NV12, frame_size, instance));
    if (!queue) {
        return {3, "virtual camera queue instance " + std::to_string(instance) + " already in use"};
    }
    // Published to the streaming thread by Start, which creates or wakes it.
    target.queue = queue.get();
    target.width = width;
    target.height = height;

    if (!device.ConnectFilters()) {
        queue.reset();
        return {6, "failed to connect DirectShow filters"};
    }
    const DShow::StartResult started = device.Start();
    if (started != DShow::StartResult::Ok) {
        queue.reset();
        return {7, started == DShow::StartResult::DeviceInUse ? "camera is already in use"
                                                               : "failed to start camera capture"};
    }

    // Installed only now: an interrupt before capture runs ends the process
    // the ordinary way, with nothing to stop or report.
    stop_requested.store(false);
    std::signal(SIGINT, handle_stop_signal);
    std::signal(SIGTERM, handle_stop_signal);
    wait_for_stop(duration_ms);

    // No callback runs once Stop has returned, so the queue, the buffer and
    // the counters are the main thread's alone from here.
    device.Stop();
    queue.reset();

    const FrameCounters& counters = target.counters;
    if (counters.forwarded.load() > 0) {
        return {0, "forwarded " + std::to_string(counters.forwarded.load()) + " NV12 frames (" +
                       counter_text(counters) + ")"};
    }
    return {8, "capture started but no frames forwarded (" + counter_text(counters) + ", format " +
                   pixel_format_name(counters.last_format.load()) + ")"};
}

}  // namespace zav
