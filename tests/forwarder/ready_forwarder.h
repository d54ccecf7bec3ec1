// zav-vcam started from a test and seen forwarding: its queue exists and its
// first frame is in. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/forwarder/queue_view.h"
#include "tests/forwarder/zav_vcam_process.h"

// Starts zav-vcam.exe with `args` into `process` and waits up to 30 s each
// for the queue of `instance` to exist and to turn Ready. On failure: null,
// the process ended, and `error` says what went wrong with what it printed.
QueueViewHandle start_until_ready(const std::vector<std::string>& args, std::int32_t instance, ZavVcamProcess& process,
                                  std::string& error);
