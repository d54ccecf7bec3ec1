#include "mfcamera/mf_frame_feed.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/win/performance_clock.h"
#include "virtualcam/placeholder_picture.h"
#include "virtualcam/produced_formats.h"

namespace {

// As the DirectShow camera judges a writer that stopped for good: one whose
// newest frame number stands still this long, or three of its intervals.
constexpr std::int64_t frozen_source_after = 10'000'000;  // 1 s

FrameScaler scaler_for(const FeedOutput& output, std::int32_t source_width, std::int32_t source_height) {
    FrameScaler scaler;
    frame_scaler_init(scaler, output.format, output.width, output.height, source_width, source_height);
    scaler.target_stride = output.stride;
    scaler.target_top_down = output.top_down;
    return scaler;
}

bool same_output(const FeedOutput& a, const FeedOutput& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height && a.stride == b.stride &&
           a.top_down == b.top_down;
}

void draw_placeholder(FrameFeed& feed, const FeedOutput& output, std::uint8_t* buffer, std::size_t size) {
    const std::size_t needed = feed_output_size(output);
    if (!feed.placeholder || !same_output(feed.placeholder_for, output) || feed.placeholder_size != needed) {
        feed.placeholder.reset(new (std::nothrow) std::uint8_t[needed]);
        feed.placeholder_size = feed.placeholder ? needed : 0;
        feed.placeholder_for = output;
        if (feed.placeholder) {
            // Rows' padding stays grey too, never uninitialised memory.
            std::memset(feed.placeholder.get(), 127, needed);
            const FrameScaler scaler = scaler_for(output, placeholder_picture_width, placeholder_picture_height);
            frame_scaler_scale(scaler, feed.placeholder.get(), placeholder_picture());
        }
    }
    if (feed.placeholder && feed.placeholder_size <= size) {
        std::memcpy(buffer, feed.placeholder.get(), feed.placeholder_size);
    } else {
        std::memset(buffer, 127, size);  // the same grey for the YUV formats; no memory for more
    }
}

// Whether the writer's newest frame number stood still too long.
bool frozen(SequenceWatch& watch, std::uint32_t sequence, std::int64_t interval) {
    const std::uint64_t now = performance_clock_now();
    if (!watch.seen || sequence != watch.sequence) {
        watch.seen = true;
        watch.sequence = sequence;
        watch.at = now;
        return false;
    }
    return now - watch.at > static_cast<std::uint64_t>(std::max(frozen_source_after, 3 * usable_interval(interval)));
}

// The converting read takes the scaler's source size as the block's, so it
// is set from the header the read is about to use.
void aim(FrameScaler& scaler, const FeedOutput& output, const FrameQueueInfo& info) {
    scaler = scaler_for(output, info.width, info.height);
}

// The queue's newest frame is worth reading: Ready, a sane header, a writer
// that still moves. Lets go of a block that is not.
bool queue_is_live(FrameFeed& feed, FrameQueueInfo& info) {
    if (!feed.queue) {
        feed.queue.reset(frame_queue_open(feed.instance));
    }
    if (frame_queue_state(feed.queue.get()) != FrameQueueState::Ready) {
        // A Stopped block, or one whose writer died while Starting, would
        // keep its name taken while we hold it: no forwarder could start.
        feed.queue.reset();
        return false;
    }
    info = frame_queue_info(feed.queue.get());
    if (frozen(feed.queue_watch, info.sequence, info.interval)) {
        feed.queue.reset();
        return false;
    }
    return info.valid;
}

bool read_queue(FrameFeed& feed, const FeedOutput& output, const FrameQueueInfo& info, std::uint8_t* buffer,
                std::size_t size, FrameQueueReadFailure* failure) {
    aim(feed.queue_scaler, output, info);
    std::int64_t timestamp = 0;
    return frame_queue_read(feed.queue.get(), feed.queue_scaler, buffer, size, &timestamp, failure);
}

enum class ReadOutcome { NotLive, Read, Failed };

ReadOutcome read_local(FrameFeed& feed, const FeedOutput& output, std::uint8_t* buffer, std::size_t size) {
    FrameQueueInfo info;
    if (!queue_is_live(feed, info)) {
        return ReadOutcome::NotLive;
    }
    FrameQueueReadFailure failure = FrameQueueReadFailure::None;
    if (read_queue(feed, output, info, buffer, size, &failure)) {
        return ReadOutcome::Read;
    }
    if (failure != FrameQueueReadFailure::Overtaken) {
        // The tenth read of one frame (the handle counts repeats), or a
        // block not fit to read: once more through a new handle, which
        // repeats a paused writer's frame and follows a new writer.
        feed.queue.reset();
        if (queue_is_live(feed, info) && read_queue(feed, output, info, buffer, size, &failure)) {
            return ReadOutcome::Read;
        }
        feed.queue.reset();
    }
    return ReadOutcome::Failed;
}

// A forwarder in another session: read through the bridge, which the
// source makes once a forwarder announces itself.
ReadOutcome read_bridge(FrameFeed& feed, const FeedOutput& output, std::uint8_t* buffer, std::size_t size) {
    if (!feed.bridge) {
        feed.bridge.reset(frame_bridge_reader_create(feed.instance));
    }
    if (frame_bridge_reader_poll(feed.bridge.get()) != FrameQueueState::Ready) {
        return ReadOutcome::NotLive;
    }
    const FrameQueueInfo info = frame_bridge_reader_info(feed.bridge.get());
    if (frozen(feed.bridge_watch, info.sequence, info.interval) || !info.valid) {
        return ReadOutcome::NotLive;
    }
    aim(feed.bridge_scaler, output, info);
    FrameQueueReadFailure failure = FrameQueueReadFailure::None;
    if (frame_bridge_reader_read(feed.bridge.get(), feed.bridge_scaler, buffer, size, &failure)) {
        return ReadOutcome::Read;
    }
    return ReadOutcome::Failed;
}

}  // namespace

std::size_t feed_output_size(const FeedOutput& output) {
    FrameScaler scaler = scaler_for(output, output.width, output.height);
    return static_cast<std::size_t>(frame_scaler_target_size(scaler));
}

FeedPicture frame_feed_fill(FrameFeed& feed, const FeedOutput& output, std::uint8_t* buffer, std::size_t size) {
    const std::size_t needed = feed_output_size(output);
    if (buffer == nullptr || needed == 0 || needed > size) {
        if (buffer != nullptr) std::memset(buffer, 127, size);
        return FeedPicture::Placeholder;
    }
    const ReadOutcome local = read_local(feed, output, buffer, needed);
    if (local == ReadOutcome::Read) {
        return FeedPicture::Forwarded;
    }
    if (local == ReadOutcome::NotLive && read_bridge(feed, output, buffer, needed) == ReadOutcome::Read) {
        return FeedPicture::Forwarded;
    }
    draw_placeholder(feed, output, buffer, needed);
    return FeedPicture::Placeholder;
}

void frame_feed_release(FrameFeed& feed) {
    feed.queue.reset();
    feed.queue_watch = {};
    frame_bridge_reader_release(feed.bridge.get());
    feed.bridge_watch = {};
}
