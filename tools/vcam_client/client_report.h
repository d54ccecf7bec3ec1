// The client's report: one "name: value" line per fact about a capture.
// Windows only (it reads the capture's outcome).
#pragma once

#include <string>

#include "tools/vcam_client/capture_run.h"

// Lines for the camera, the connection, the delivered format, the samples,
// their start times and the measured rate; with `with_grey`, the grey check.
std::string format_capture_report(const std::string& camera, const CaptureOutcome& outcome, bool with_grey);
