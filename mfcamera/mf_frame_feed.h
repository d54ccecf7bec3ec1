// Where a Media Foundation source's pictures come from: the newest frame of
// the instance's queue (a forwarder in the source's own session) or else of
// its bridge (a forwarder in another session), scaled and converted to the
// stream's type, or the grey placeholder while nothing forwards. A plain record and free
// functions, used by the stream's frame thread alone. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame_bridge/frame_bridge.h"
#include "frame_queue/frame_queue.h"
#include "pixels/frame_scaler.h"

// The layout of the buffer a frame is written into.
struct FeedOutput {
    ScalerTargetFormat format = ScalerTargetFormat::NV12;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;  // bytes from one row to the next; 0 for packed
    bool top_down = true;     // RGB rows: the first row in memory is the top row
};

enum class FeedPicture { Placeholder, Forwarded };

// The newest frame number of a source and when it was first seen: a number
// that stands still too long is a writer that died without closing.
struct SequenceWatch {
    bool seen = false;
    std::uint32_t sequence = 0;
    std::uint64_t at = 0;
};

struct FrameFeed {
    std::int32_t instance = 0;
    QueueHandle queue;
    SequenceWatch queue_watch;
    FrameScaler queue_scaler{};
    BridgeReaderHandle bridge;
    SequenceWatch bridge_watch;
    FrameScaler bridge_scaler{};
    // The placeholder converted for the last output asked for.
    FeedOutput placeholder_for{};
    std::unique_ptr<std::uint8_t[]> placeholder;
    std::size_t placeholder_size = 0;
};

// Bytes a buffer of `output` holds (0 for a layout the scaler refuses).
std::size_t feed_output_size(const FeedOutput& output);

// Writes one frame of `output` into `buffer` (`size` bytes, at least
// feed_output_size): the forwarder's newest frame, or the placeholder. Never
// writes past `size`, whatever the queue holds.
FeedPicture frame_feed_fill(FrameFeed& feed, const FeedOutput& output, std::uint8_t* buffer, std::size_t size);

// Lets go of the queue and the bridge (the stream stopped), so that a
// forwarder that ends meanwhile can start again and no bridge is kept for
// nobody.
void frame_feed_release(FrameFeed& feed);
