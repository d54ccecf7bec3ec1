#include "forwarder/entry_point.h"

#include "forwarder/command_line.h"

namespace {

void write_text(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

int run_entry_point(int argc, const char* const* argv, const ZavCommands& commands, std::FILE* out, std::FILE* err) {
    const CommandLine line = parse_command_line(argc, argv);
    if (!line.ok) {
        write_text(err, line.error);
        std::fputc('\n', err);
        std::fputs(usage_text, err);
        std::fflush(err);
        return kExitCommandLine;
    }
    if (line.mode == CommandMode::Help) {
        std::fputs(usage_text, out);
        std::fflush(out);
        return kExitOk;
    }

    const ForwardResult result =
        line.mode == CommandMode::ListFormats
            ? commands.list_formats(line.camera, line.decode_mjpeg)
            : commands.forward(line.camera, line.profile, line.instance, line.duration_ms, line.decode_mjpeg);

    // The line feed is added even after a message that ends with one (a
    // listing), so the output then ends with an empty line.
    if (!result.message.empty()) {
        std::FILE* stream = result.code == kExitOk ? out : err;
        write_text(stream, result.message);
        std::fputc('\n', stream);
        std::fflush(stream);
    }
    return result.code;
}
