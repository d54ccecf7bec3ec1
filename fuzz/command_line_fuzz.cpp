// zav-vcam's command line and entry point: any argument vector must end in a
// parse result and an exit code, never a crash. The commands are stubs that
// report what they were given, so every path through the parser runs.
#include <cstdio>
#include <string>
#include <vector>

#include "forwarder/command_line.h"
#include "forwarder/entry_point.h"

namespace {

ForwardResult list_stub(const std::string& camera, bool) {
    return {0, "listed " + camera};
}

ForwardResult forward_stub(const std::string& camera, std::int32_t, std::int32_t, std::int32_t,
                           const ForwardOptions& options) {
    return {0, "forwarded " + camera + " " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                   (options.decode_mjpeg ? " decoded" : "")};
}

ForwardResult cameras_stub() {
    return {0, "cameras"};
}

ForwardResult apps_stub(std::int32_t instance) {
    return {0, "apps " + std::to_string(instance)};
}

// Every command the program has, so that no option reaches a missing one.
ZavCommands stub_commands() {
    ZavCommands commands{list_stub, forward_stub};
    commands.list_cameras = cameras_stub;
    commands.list_apps = apps_stub;
    commands.version = "zav-vcam 0\n";
    // As at a console, so the next steps after an error are written too.
    commands.is_console = [](std::FILE*) { return true; };
    return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments are the input split at NUL bytes, after the program name.
    std::vector<std::string> words{"zav-vcam"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (!word.empty()) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    const CommandLine parsed = parse_command_line(static_cast<int>(words.size()), argv.data());
    // A refusal always says why: the user sees nothing else before the usage.
    if (!parsed.ok && parsed.error.empty()) __builtin_trap();

    static std::FILE* sink = std::fopen("/dev/null", "w");
    const int code = run_entry_point(static_cast<int>(words.size()), argv.data(), stub_commands(), sink, sink);
    // The stubs succeed, so only a command-line error may fail.
    if (code != (parsed.ok ? 0 : 1)) __builtin_trap();
    return 0;
}
