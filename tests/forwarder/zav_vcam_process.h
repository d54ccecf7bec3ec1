// Runs the real zav-vcam.exe from a test, with its standard output and
// standard error on pipes of their own. Windows only.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/closer.h"

struct ZavVcamOutput {
    int exit_code = -1;
    std::string out;  // carriage returns removed
    std::string err;
    // When the process was started, and when it was seen to have ended
    // (within a few milliseconds).
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;
};

struct RunningZavVcam;                       // a started process and the reader of its two pipes
void end_zav_vcam(RunningZavVcam* process);  // kills it if it still runs
using ZavVcamProcess = std::unique_ptr<RunningZavVcam, Closer<end_zav_vcam>>;

// Starts zav-vcam.exe with `args` (UTF-8 words). Null if it could not start.
ZavVcamProcess start_zav_vcam(const std::vector<std::string>& args);

// Waits for the process to end (it is killed after `timeout_ms`, and the exit
// code then stays -1) and returns what it printed.
ZavVcamOutput finish_zav_vcam(ZavVcamProcess process, unsigned timeout_ms = 60000);

// Whether the started process is still running.
bool zav_vcam_running(const RunningZavVcam& process);

// The started process's handle (full access), owned by `process`.
void* zav_vcam_handle(const RunningZavVcam& process);

inline ZavVcamOutput run_zav_vcam(const std::vector<std::string>& args) {
    return finish_zav_vcam(start_zav_vcam(args));
}
