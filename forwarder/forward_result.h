// Result of each zav-vcam command: the process exit code and the one message.
#pragma once

#include <cstdint>
#include <string>

struct ForwardResult {
    std::int32_t code = 0;
    std::string message;  // UTF-8, may be empty
};
