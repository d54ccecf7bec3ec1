/*
 * Turns the command line into a ClientOptions value and maps between format names and pixel
 * formats. parse_client_options walks the arguments once from left to right, checks each value as
 * it is met, and stops at the first fault with `ok` false and an error text. When an option is
 * repeated, the later value replaces the earlier one. The check that ties two options together
 * waits until the loop is over, because they may come in either order.
 */
#include "tools/vcam_client/client_options.h"

#include <cstdint>
#include <string>
#include <utility>

#include "common/pixel_format_names.h"

// Repeats the option names, defaults and exit codes by hand, so a change to the parser or to
// ClientExit needs the same change here.
const char* const client_usage_text =
    "Usage: zav-vcam-client [options]\n"
    "Opens a video input device, receives samples through a DirectShow graph and\n"
    "reports what arrived, one fact per line.\n"
    "\n"
    "  -h, --help             this text\n"
    "  -l, --list             list the video input devices and exit\n"
    "  -c, --camera NAME      device by exact friendly name (default \"ZAV Virtual Camera 0\")\n"
    "  -f, --format FORMAT    nv12, i420 or yuy2, chosen among the pin's offered formats;\n"
    "                         without --size, at the pin's current size where offered\n"
    "  -s, --size WxH         offered size to choose (with --format, both must match)\n"
    "  -n, --frames N         samples to receive (default 30)\n"
    "  -t, --timeout-ms MS    time allowed for all samples after the graph runs (default 10000)\n"
    "  -k, --frame K          sample kept for --save-png/--save-raw, counted from 0 (default: the last)\n"
    "      --expect-grey      check that every byte of every sample is 127\n"
    "      --save-png FILE    save the kept sample as a 24-bit PNG\n"
    "      --save-raw FILE    save the kept sample's bytes as they arrived\n"
    "\n"
    "Exit codes: 0 success, 1 command line, 2 device not found, 3 format not offered\n"
    "or refused, 4 graph not built, connected or run, 5 too few samples within the\n"
    "time-out, 6 a check failed, 7 a file could not be written.\n";

namespace {

// Digits only, no sign, in [minimum, maximum]; false on anything else.
bool parse_bounded_int(const std::string& text, std::int64_t minimum, std::int64_t maximum, std::int32_t& out) {
    // Ten digits are enough for 2147483647, and at most 9,999,999,999 fits easily in 64 bits, so
    // the sum below cannot overflow before the range is checked. Leading zeros count too:
    // 00000000030 has eleven digits and is refused.
    if (text.empty() || text.size() > 10) return false;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // `out` is written only after this check, so a refused value leaves it as it was. The maximum
    // passed in must itself fit 32 bits for the cast to be exact.
    if (value < minimum || value > maximum) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

// The largest side accepted: keeps width * height * 2 far inside 32 bits.
constexpr std::int64_t kMaxSide = 16384;

bool parse_size(const std::string& text, std::int32_t& width, std::int32_t& height) {
    // Splits at the first x: "640x480" gives 640 and 480. In "640x480x2" the second part is
    // "480x2", which the digit check refuses, and "x480" fails on its empty width.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return parse_bounded_int(text.substr(0, x), 1, kMaxSide, width) &&
           parse_bounded_int(text.substr(x + 1), 1, kMaxSide, height);
}

}  // namespace

// Narrower than the name table: a name the table knows but that is not one of these three also
// comes back as Unknown, which the parser reports as an error.
PixelFormat client_format_from_name(const std::string& name) {
    const PixelFormat format = pixel_format_from_name(name);
    const bool produced = format == PixelFormat::NV12 || format == PixelFormat::I420 || format == PixelFormat::YUY2;
    return produced ? format : PixelFormat::Unknown;
}

// Never returns null, so the result can go straight into a %s or a std::string.
const char* client_format_name(PixelFormat format) {
    const char* name = pixel_format_table_name(format);
    return name != nullptr ? name : "unknown";
}

ClientOptions parse_client_options(int argc, const char* const* argv) {
    ClientOptions options;
    // Returns a copy of the options, so each fault can leave the parser with "return fail(...)".
    // Values read before the fault are still in it; only `ok` tells that they are not to be used.
    auto fail = [&options](std::string error) {
        options.ok = false;
        options.error = std::move(error);
        return options;
    };
    bool frame_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help ends the parsing at once, so nothing after it is checked. A fault before it still
        // comes first: "-n 0 --help" is an error.
        if (arg == "-h" || arg == "--help") {
            options.mode = ClientMode::Help;
            options.ok = true;
            return options;
        }
        if (arg == "-l" || arg == "--list") {
            // Parsing goes on, so the rest of the line must still be valid: "--list -n 0" fails.
            options.mode = ClientMode::ListDevices;
            continue;
        }
        if (arg == "--expect-grey") {
            options.expect_grey = true;
            continue;
        }
        // The names that take a value are listed here and again in the chain below; a new option
        // needs an entry in both places.
        const bool takes_value = arg == "-c" || arg == "--camera" || arg == "-f" || arg == "--format" || arg == "-s" ||
                                 arg == "--size" || arg == "-n" || arg == "--frames" || arg == "-t" ||
                                 arg == "--timeout-ms" || arg == "-k" || arg == "--frame" || arg == "--save-png" ||
                                 arg == "--save-raw";
        if (!takes_value) {
            if (!arg.empty() && arg[0] == '-') return fail("unknown option " + arg);
            return fail("unexpected argument \"" + arg + "\"");
        }
        // The next argument is taken as the value whatever it looks like: "-c --list" asks for a
        // camera named --list.
        if (i + 1 >= argc) return fail("option " + arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "-c" || arg == "--camera") {
            if (value.empty()) return fail("the camera name is empty");
            options.camera = value;
        } else if (arg == "-f" || arg == "--format") {
            options.format = client_format_from_name(value);
            if (options.format == PixelFormat::Unknown)
                return fail("unknown format \"" + value + "\" (nv12, i420 or yuy2)");
        } else if (arg == "-s" || arg == "--size") {
            if (!parse_size(value, options.width, options.height))
                return fail("bad size \"" + value + "\" (WxH, each 1 to 16384)");
        } else if (arg == "-n" || arg == "--frames") {
            if (!parse_bounded_int(value, 1, 1000000, options.frames))
                return fail("bad frame count \"" + value + "\" (1 to 1000000)");
        } else if (arg == "-t" || arg == "--timeout-ms") {
            // The limit is the largest 32-bit signed value. As a DWORD it stays below INFINITE, so
            // the wait for samples always has an end.
            if (!parse_bounded_int(value, 1, 2147483647, options.timeout_ms))
                return fail("bad time-out \"" + value + "\" (milliseconds, at least 1)");
        } else if (arg == "-k" || arg == "--frame") {
            // The limit is one below the largest frame count, because samples are counted from 0.
            if (!parse_bounded_int(value, 0, 999999, options.save_index))
                return fail("bad frame index \"" + value + "\"");
            frame_given = true;
        } else if (arg == "--save-png") {
            if (value.empty()) return fail("the PNG file name is empty");
            options.png_path = value;
        } else {
            // Only --save-raw can get here, since the other names that take a value have their own
            // branches above.
            if (value.empty()) return fail("the raw file name is empty");
            options.raw_path = value;
        }
    }
    // Compared after the loop because --frame may stand before --frames: "-k 40 -n 50" is fine,
    // while "-k 30" with the default of 30 frames is refused, the last index being 29.
    if (frame_given && options.save_index >= options.frames)
        return fail("--frame " + std::to_string(options.save_index) + " is not below --frames " +
                    std::to_string(options.frames));
    options.ok = true;
    return options;
}
