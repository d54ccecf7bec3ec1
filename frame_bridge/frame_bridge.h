// The bridge between sessions over Win32 named objects, per instance N:
//   Global\ZAVVirtualCamBridgeWriter_N  an event the forwarder holds while it
//       forwards: its owner is the forwarding user, the one a source lets
//       write into its bridge;
//   Global\ZAVVirtualCamBridge_N        the section a source creates while it
//       streams and a forwarder is announced: full access for the source's
//       own account and SYSTEM, map read and write for the announced user,
//       nobody else; medium integrity label.
// Creating a Global section takes SeCreateGlobalPrivilege, which services
// (the camera pipeline runs sources as LocalService) hold and standard users
// do not; events need none. Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/closer.h"
#include "frame_queue/frame_queue.h"
#include "pixels/frame_scaler.h"

void frame_bridge_section_name(std::int32_t instance, wchar_t (&name)[64]);
void frame_bridge_writer_event_name(std::int32_t instance, wchar_t (&name)[64]);

// The security of a bridge section: full access for `creator` and SYSTEM,
// map read, map write and query for `writer`, protected, medium label.
// Null (and a trace) on failure; freed with LocalFree.
PSECURITY_DESCRIPTOR make_bridge_security(PSID creator, PSID writer);

// Forwarder side. Made when forwarding starts; on the capture thread,
// forward() writes each frame into a bridge a source has made (looked for
// at most once a second) and lets go of one nobody has read for 3 s.
struct FrameBridgeWriter;
// Null when the announcement cannot be made (no bridge then; the queue
// does not depend on it), or when another user announced the instance.
FrameBridgeWriter* frame_bridge_writer_create(std::int32_t instance, std::uint32_t width, std::uint32_t height,
                                              std::int64_t interval);
// `frame`: one packed NV12 frame of the size created with. Null is ignored.
void frame_bridge_writer_forward(FrameBridgeWriter* writer, const std::uint8_t* frame, std::int64_t timestamp);
// Whether frames go into a bridge now.
bool frame_bridge_writer_attached(const FrameBridgeWriter* writer);
void frame_bridge_writer_close(FrameBridgeWriter* writer);

using BridgeWriterHandle = std::unique_ptr<FrameBridgeWriter, Closer<frame_bridge_writer_close>>;

// Source side. Cheap to make; poll() once per tick while streaming: it
// makes the bridge once a forwarder is announced (looked for at most once a
// second), beats, and gives the state of its queue block.
struct FrameBridgeReader;
FrameBridgeReader* frame_bridge_reader_create(std::int32_t instance);
FrameQueueState frame_bridge_reader_poll(FrameBridgeReader* reader);
FrameQueueInfo frame_bridge_reader_info(FrameBridgeReader* reader);
// As frame_queue_read; `timestamp` (may be null) gets the frame's capture time.
bool frame_bridge_reader_read(FrameBridgeReader* reader, const FrameScaler& scaler, std::uint8_t* destination,
                              std::size_t destination_size, FrameQueueReadFailure* failure,
                              std::int64_t* timestamp = nullptr);
// Lets go of the section (the stream stopped).
void frame_bridge_reader_release(FrameBridgeReader* reader);
void frame_bridge_reader_close(FrameBridgeReader* reader);

using BridgeReaderHandle = std::unique_ptr<FrameBridgeReader, Closer<frame_bridge_reader_close>>;
