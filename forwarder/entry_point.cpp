#include "forwarder/entry_point.h"

#include "forwarder/command_line.h"
#include "forwarder/next_steps.h"

namespace {

void write_text(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// The next step goes to a person only: on a stream that is a console, on a
// line of its own after the message, which scripts and logs see alone.
void write_hint(std::FILE* stream, const std::string& hint, const ZavCommands& commands) {
    if (hint.empty() || commands.is_console == nullptr || !commands.is_console(stream)) {
        return;
    }
    write_text(stream, hint);
    std::fputc('\n', stream);
}

ForwardResult missing_command() {
    return {kExitCommandLine, "this command is not available here"};
}

ForwardResult run_command(const CommandLine& line, const ZavCommands& commands) {
    switch (line.mode) {
    case CommandMode::ListFormats: return commands.list_formats(line.camera, line.options.decode_mjpeg);
    case CommandMode::ListCameras: return commands.list_cameras ? commands.list_cameras() : missing_command();
    case CommandMode::ListApps: return commands.list_apps ? commands.list_apps(line.instance) : missing_command();
    default: break;
    }
    return commands.forward(line.camera, line.profile, line.instance, line.duration_ms, line.options);
}

}  // namespace

int run_entry_point(int argc, const char* const* argv, const ZavCommands& commands, std::FILE* out, std::FILE* err) {
    const CommandLine line = parse_command_line(argc, argv);
    if (!line.ok) {
        write_text(err, line.error);
        std::fputc('\n', err);
        write_hint(err, line.hint.empty() ? command_line_hint : line.hint, commands);
        std::fputs(usage_text, err);
        std::fflush(err);
        return kExitCommandLine;
    }
    if (line.mode == CommandMode::Help || line.mode == CommandMode::Version) {
        std::fputs(line.mode == CommandMode::Version ? commands.version
                   : line.full_help                  ? full_help_text
                                                     : usage_text,
                   out);
        std::fflush(out);
        return kExitOk;
    }

    const ForwardResult result = run_command(line, commands);

    // The line feed is added even after a message that ends with one (a
    // listing), so the output then ends with an empty line.
    if (!result.message.empty()) {
        std::FILE* stream = result.code == kExitOk ? out : err;
        write_text(stream, result.message);
        std::fputc('\n', stream);
        write_hint(stream, result.hint, commands);
        std::fflush(stream);
    }
    return result.code;
}
