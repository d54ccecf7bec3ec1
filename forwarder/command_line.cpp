/*
 * Turns the program's arguments into one CommandLine: a mode, its options, and either ok or an
 * error, sometimes with a hint. The words are walked from left to right; an option with a value
 * goes to a helper that fetches the next word, checks it, and writes the error itself when it
 * fails. The first failure ends parsing. Help and version return at once, while the other modes
 * read to the last word and are then checked for what they need. A repeated option overwrites its
 * earlier value.
 */
#include "forwarder/command_line.h"

#include <cstring>

#include "forwarder/next_steps.h"

const char* const usage_text =
    "Usage:\n"
    "  zav-vcam -l <camera> [--decode-mjpeg]\n"
    "  zav-vcam -c <name-or-index> -p <index> [-i <instance>] [-d <ms>] [--decode-mjpeg]\n";

// Plain text: nothing ties the defaults, limits and exit codes named here to the code that applies
// them, so a change to one has to be repeated in the other.
const char* const full_help_text =
    "Usage:\n"
    "  zav-vcam -l <camera> [--decode-mjpeg]\n"
    "  zav-vcam -c <name-or-index> -p <index> [-i <instance>] [-d <ms>]\n"
    "           [-s <width>x<height>] [--first-frame-ms <ms>] [--decode-mjpeg]\n"
    "           [--fit stretch|crop]\n"
    "  zav-vcam --list-cameras | --apps <instance> | --version\n"
    "\n"
    "  -l, --list-formats <camera>   a camera's formats; the numbers are profiles\n"
    "  -L, --list-cameras            every camera with all its formats, marked\n"
    "                                where they cannot be forwarded\n"
    "  -c, --camera <name-or-index>  the camera: its list position or exact name\n"
    "  -p, --profile <index>         the profile to forward\n"
    "  -i, --instance <n>            the virtual camera to feed (default 0)\n"
    "  -d, --duration-ms <ms>        stop after this long (default: Ctrl+C)\n"
    "  -s, --size <width>x<height>   a size inside a range profile (default:\n"
    "                                its smallest)\n"
    "  --first-frame-ms <ms>         give up when the camera sends nothing this\n"
    "                                long (default 10000; 0 waits for ever)\n"
    "  --decode-mjpeg                list and forward MJPEG profiles, decoded\n"
    "  --fit stretch|crop            apps that ask for another shape (4:3 of a\n"
    "                                16:9 camera) get the whole picture\n"
    "                                stretched (default), or its centre cropped\n"
    "  --apps <instance>             the apps that have that camera open\n"
    "  --version                     the program's version\n"
    "  -h, --help                    the usage; /? this help\n"
    "\n"
    "Exit codes: 0 done, 1 command line, 2 camera, profile or size not found,\n"
    "3 virtual camera in use, 4 no DirectShow graph, 5 profile refused, 6 not\n"
    "connected, 7 capture not started or camera in use, 8 nothing forwarded,\n"
    "9 format or size not forwardable, 10 camera went away, 11 the camera is one\n"
    "of this system's own virtual cameras.\n";

namespace {

// Exact comparison only: no abbreviations, no "--option=value", no bundling,
// and case matters.
bool is_option(const char* word, const char* short_name, const char* long_name) {
    return std::strcmp(word, short_name) == 0 || std::strcmp(word, long_name) == 0;
}

// The value word of a string option: stored in `out` as typed.
bool take_text_option(int argc, const char* const* argv, int index, std::string& out, CommandLine& line) {
    // A local copy, because take_option_value stores the word even when it then rejects it as a
    // forgotten value. This way `out` changes on success alone.
    std::string value;
    if (!take_option_value(argc, argv, index, argv[index], value, line.error)) {
        return false;
    }
    out = value;
    return true;
}

// The value word of an integer option; a bad value is reported under the long
// name whichever spelling was typed.
bool take_int_option(int argc, const char* const* argv, int index, std::int32_t minimum, const char* long_name,
                     std::int32_t& out, CommandLine& line) {
    std::string value;
    if (!take_option_value(argc, argv, index, argv[index], value, line.error)) {
        return false;
    }
    // parse_int_at_least leaves `out` as it was when it fails, so an earlier or default value
    // survives a bad word.
    if (!parse_int_at_least(value, minimum, out)) {
        line.error = std::string("invalid value for ") + long_name;
        return false;
    }
    return true;
}

// The value word of --size.
bool take_size_option(int argc, const char* const* argv, int index, CommandLine& line) {
    std::string value;
    if (!take_option_value(argc, argv, index, argv[index], value, line.error)) {
        return false;
    }
    // Width and height are stored together or not at all, so a bad size cannot leave half of
    // itself in the options.
    if (!parse_size(value, line.options.width, line.options.height)) {
        line.error = "invalid value for --size";
        line.hint = size_value_hint;
        return false;
    }
    return true;
}

// Options that take no value and, like help, end parsing at once.
bool is_final_option(const char* word, CommandLine& line) {
    if (std::strcmp(word, "/?") == 0 || std::strcmp(word, "-?") == 0) {
        line.mode = CommandMode::Help;
        line.full_help = true;
    } else if (std::strcmp(word, "--version") == 0) {
        line.mode = CommandMode::Version;
    } else {
        return false;
    }
    // Set here because the caller returns straight away and skips the checks at the end of
    // parsing.
    line.ok = true;
    return true;
}

}  // namespace

bool parse_size(const std::string& text, std::int32_t& width, std::int32_t& height) {
    // The split is at the first x. In "640x480x2" the height text becomes "480x2", which then
    // fails as a number.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return false;
    }
    const std::string width_text = text.substr(0, x);
    const std::string height_text = text.substr(x + 1);
    // parse_int_at_least takes a minus sign; a size has none.
    if (width_text.empty() || height_text.empty() || width_text[0] == '-' || height_text[0] == '-') {
        return false;
    }
    // Parsed into locals first: "640x0" has a valid width but fails on the height, and the
    // caller's width must stay untouched.
    std::int32_t w = 0;
    std::int32_t h = 0;
    if (!parse_int_at_least(width_text, 1, w) || !parse_int_at_least(height_text, 1, h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool parse_int_at_least(const std::string& text, std::int32_t minimum, std::int32_t& out) {
    std::size_t pos = 0;
    // A minus is the one sign accepted; "+5" fails in the digit loop, as do spaces and trailing
    // letters.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        pos = 1;
    }
    if (pos == text.size()) {
        return false;  // empty, or a lone minus sign
    }
    // The magnitude is capped just above the largest one that fits, so a long
    // run of digits cannot overflow while leading zeros still pass.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            return false;
        }
        // The magnitude is at most 2^31 before this step, so ten times that plus a digit fits
        // easily in 64 bits. "2147483648" goes over its limit and fails, "-2147483648" just meets
        // its own, and "0007" gives 7.
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            return false;
        }
    }
    const std::int64_t number = negative ? -magnitude : magnitude;
    // The minimum is compared after the sign is applied, so "-0" counts as 0 and passes a minimum
    // of 0.
    if (number < minimum) {
        return false;
    }
    // The limit above has already confined the number to 32 bits, so the cast loses nothing.
    out = static_cast<std::int32_t>(number);
    return true;
}

namespace {

// "stretch" or "crop", exactly.
bool take_fit_option(int argc, const char* const* argv, int index, CommandLine& line) {
    // Taken as text and compared exactly, so "Crop" is refused.
    std::string value;
    if (!take_option_value(argc, argv, index, argv[index], value, line.error)) {
        return false;
    }
    if (value == "stretch") {
        line.options.fit = FrameFit::Stretch;
    } else if (value == "crop") {
        line.options.fit = FrameFit::Crop;
    } else {
        line.error = "invalid value for --fit (stretch or crop)";
        return false;
    }
    return true;
}

}  // namespace

bool take_option_value(int argc, const char* const* argv, int index, const std::string& option, std::string& value,
                       std::string& error) {
    // The option is the last word, so reading the next one would give the null pointer that ends
    // argv.
    if (index + 1 >= argc) {
        error = "missing value for " + option;
        return false;
    }
    value = argv[index + 1];
    // Only a word that looks like a long option is taken as a forgotten value;
    // "-", "-5" and even "-h" are values.
    if (value.size() >= 2 && value[0] == '-' && value[1] == '-') {
        // The price of accepting single-dash words: in "-c -p 0" the camera becomes "-p", and the
        // 0 is then reported as an unknown argument.
        error = "missing value for " + option;
        return false;
    }
    return true;
}

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    // The first word is the program's own name, so a count of 1 means that nothing was typed.
    if (argc <= 1) {
        line.error = "missing arguments";
        return line;
    }
    int i = 1;
    while (i < argc) {
        const char* word = argv[i];
        bool taken = false;
        int words = 2;  // the option and its value
        // Help is seen only where an option is expected. In "-c -h" it is the camera's name, and
        // in "-p x -h" the bad profile has already ended parsing.
        if (is_option(word, "-h", "--help")) {
            // Help wins over everything after it, so nothing further is read
            // or checked.
            line.mode = CommandMode::Help;
            line.ok = true;
            return line;
        } else if (is_final_option(word, line)) {
            return line;
        } else if (std::strcmp(word, "-L") == 0 || std::strcmp(word, "--list-cameras") == 0) {
            line.mode = CommandMode::ListCameras;
            // Parsing goes on after this option, so a bad word later still makes the whole command
            // fail. The step is one word because no value follows.
            i += 1;
            continue;
        } else if (std::strcmp(word, "--apps") == 0) {
            // Shares its field with -i, so whichever of the two comes later sets the instance.
            taken = take_int_option(argc, argv, i, 0, "--apps", line.instance, line);
            if (taken) {
                line.mode = CommandMode::ListApps;
            }
        } else if (is_option(word, "-s", "--size")) {
            taken = take_size_option(argc, argv, i, line);
        } else if (std::strcmp(word, "--first-frame-ms") == 0) {
            taken = take_int_option(argc, argv, i, 0, "--first-frame-ms", line.options.first_frame_ms, line);
        } else if (is_option(word, "-l", "--list-formats")) {
            taken = take_text_option(argc, argv, i, line.camera, line);
            // A listing of all cameras or of apps outranks this one in either order: "-L -l 0" and
            // "-l 0 -L" both end as ListCameras.
            if (taken && line.mode != CommandMode::ListCameras && line.mode != CommandMode::ListApps) {
                line.mode = CommandMode::ListFormats;
            }
        } else if (is_option(word, "-c", "--camera")) {
            // Writes the same field as -l and leaves the mode alone, so "-l 0 -c 1" lists the
            // formats of camera 1.
            taken = take_text_option(argc, argv, i, line.camera, line);
        } else if (is_option(word, "-p", "--profile")) {
            taken = take_int_option(argc, argv, i, 0, "--profile", line.profile, line);
        } else if (is_option(word, "-i", "--instance")) {
            taken = take_int_option(argc, argv, i, 0, "--instance", line.instance, line);
        } else if (is_option(word, "-d", "--duration-ms")) {
            // The minimum is 1 here, while --first-frame-ms accepts 0, which its help text gives
            // the meaning of waiting for ever.
            taken = take_int_option(argc, argv, i, 1, "--duration-ms", line.duration_ms, line);
        } else if (std::strcmp(word, "--fit") == 0) {
            taken = take_fit_option(argc, argv, i, line);
        } else if (std::strcmp(word, "--decode-mjpeg") == 0) {
            // The one option without a value: decoding costs CPU, so the
            // user asks for it.
            line.options.decode_mjpeg = true;
            taken = true;
            // With the usual step of two, the word after this option would be skipped unread.
            words = 1;
        } else {
            line.error = std::string("unknown argument: ") + word;
        }
        // The error text is already in place, written by the helper or by the unknown-argument
        // branch, so the line is returned as it stands.
        if (!taken) {
            return line;
        }
        i += words;
    }

    // A listing of every camera or of the apps needs nothing else.
    if (line.mode == CommandMode::ListCameras || line.mode == CommandMode::ListApps) {
        line.ok = true;
        return line;
    }
    if (line.mode == CommandMode::ListFormats) {
        // Reached when the value was typed as an empty string, since this mode is set only after
        // -l has taken its word.
        if (line.camera.empty()) {
            line.error = "--list-formats requires a camera name or index";
            return line;
        }
        line.ok = true;
        return line;
    }
    // Set before the checks, so a command that lacks its camera or profile still comes back as
    // Forward, with an error in it.
    line.mode = CommandMode::Forward;
    // One omission is reported at a time, the camera first, since the hint for a missing profile
    // needs a camera to list.
    if (line.camera.empty()) {
        line.error = "missing --camera";
        line.hint = "Name the camera with -c, by its position or exact name: zav-vcam --list-cameras lists them.";
    } else if (line.profile < 0) {
        line.error = "missing --profile";
        line.hint = "Name the profile with -p: zav-vcam -l <camera> lists the camera's profile numbers.";
    } else {
        line.ok = true;
    }
    return line;
}
