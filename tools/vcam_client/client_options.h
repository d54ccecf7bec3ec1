// zav-vcam-client's command line: strict parsing into a plain record.
// Portable: texts are UTF-8, converted from the wide command line by main().
#pragma once

#include <cstdint>
#include <string>

#include "common/pixel_format.h"

enum class ClientMode : std::int32_t {
    Help = 0,
    ListDevices = 1,
    Capture = 2,
};

struct ClientOptions {
    bool ok = false;
    ClientMode mode = ClientMode::Capture;
    std::string camera = "ZAV Virtual Camera 0";  // exact friendly name
    PixelFormat format = PixelFormat::Any;        // Any: keep the pin's current format
    std::int32_t width = 0;                       // 0 with height 0: keep the pin's size
    std::int32_t height = 0;
    std::int32_t frames = 30;
    std::int32_t timeout_ms = 10000;  // for all `frames` samples, counted from Run
    std::int32_t save_index = -1;     // sample kept for the files; -1 is the last
    bool expect_grey = false;
    std::string png_path;  // empty: no PNG
    std::string raw_path;  // empty: no raw file
    std::string error;     // why `ok` is false
};

extern const char* const client_usage_text;

ClientOptions parse_client_options(int argc, const char* const* argv);

// "nv12", "i420" and "yuy2" in any letter case; Unknown for any other text.
PixelFormat client_format_from_name(const std::string& name);
// "NV12", "I420", "YUY2" and the capture kit's other names; "unknown" else.
const char* client_format_name(PixelFormat format);
