// Result of each zav-vcam command: the process exit code and the one message.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// zav-vcam's exit codes, as the README's table lists them for users and
// scripts: the numbers never change.
enum ZavExit : std::int32_t {
    kExitOk = 0,                // forwarded, listed or helped
    kExitCommandLine = 1,       // the usage follows the message
    kExitNotFound = 2,          // no such camera, or no such profile
    kExitQueueInUse = 3,        // the instance's queue exists already
    kExitGraphNotBuilt = 4,     // DirectShow gave no filter graph
    kExitProfileRefused = 5,    // the device refused the profile's media type
    kExitNotConnected = 6,      // the capture pin did not connect to the sink
    kExitNotStarted = 7,        // the graph did not run (also: camera in use)
    kExitNothingForwarded = 8,  // capture ran, but no frame reached the queue
    kExitNotForwardable = 9,    // a format or size NV12 forwarding cannot take
    kExitCameraGone = 10,       // the camera went away while forwarding (unplugged, or stopped delivering)
    kExitOwnCamera = 11,        // the source is one of this system's own virtual cameras
};

struct ForwardResult {
    ForwardResult() = default;
    ForwardResult(std::int32_t result_code, std::string result_message, std::string next_step = {})
        : code(result_code), message(std::move(result_message)), hint(std::move(next_step)) {}

    std::int32_t code = kExitOk;
    std::string message;  // UTF-8, may be empty
    // The next step, for a person: shown after the message only when its
    // stream is a console, so scripts and logs get the message alone.
    std::string hint;
};
