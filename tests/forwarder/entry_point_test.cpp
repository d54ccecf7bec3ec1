/*
 * Runs the entry point on made-up command lines and checks what a caller of the program sees: exit
 * code, standard output and standard error, and in most tests also which command was called with
 * which values. The commands are function pointers in a ZavCommands, filled here with fakes that
 * touch no camera. run() builds the argument array, passes two temporary files as the output
 * streams and reads them back after the call. Tests and fakes share command_log, which the fakes
 * append to, and command_result, which they return, so a test that depends on either must set it
 * before run().
 */
#include "forwarder/entry_point.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#include <memory>
#include <string>
#include <vector>

namespace {

// Written out here rather than taken from the code, so a changed usage text
// shows up.
const std::string usage =
    "Usage:\n"
    "  zav-vcam -l <camera> [--decode-mjpeg]\n"
    "  zav-vcam -c <name-or-index> -p <index> [-i <instance>] [-d <ms>] [--decode-mjpeg]\n";

// What standard error holds for a rejected command line when no hint is shown: the message on its
// own line, then the whole usage text.
std::string usage_error(const std::string& message) {
    return message + "\n" + usage;
}

// The two commands are replaced by fakes that log how they were called and
// return the result the current case asks for.
std::string command_log;
// Set before run(), since the fakes return whatever it holds at the moment they are called.
ForwardResult command_result;

// --decode-mjpeg shows as ",mjpeg" at the end of the call.
ForwardResult fake_list_formats(const std::string& camera, bool decode_mjpeg) {
    // Appended and not assigned, so a command called twice would leave two entries and fail the
    // comparison with the single expected call.
    command_log += "list(" + camera + (decode_mjpeg ? ",mjpeg" : "") + ")";
    return command_result;
}

// Camera 1 of a row such as -c cam -p 1 --decode-mjpeg is logged as "forward(cam,1,0,0,mjpeg)":
// camera, profile, instance, duration. Size, first-frame limit and fit are left out, so rows run
// with this fake say nothing about them.
ForwardResult fake_forward(const std::string& camera, std::int32_t profile, std::int32_t instance,
                           std::int32_t duration_ms, const ForwardOptions& options) {
    command_log += "forward(" + camera + "," + std::to_string(profile) + "," + std::to_string(instance) + "," +
                   std::to_string(duration_ms) + (options.decode_mjpeg ? ",mjpeg" : "") + ")";
    return command_result;
}

// The same, with the options of a size and the first-frame limit shown too.
ForwardResult fake_forward_with_options(const std::string& camera, std::int32_t profile, std::int32_t instance,
                                        std::int32_t duration_ms, const ForwardOptions& options) {
    // Called for its log entry; its return value is dropped because the same command_result is
    // returned below.
    fake_forward(camera, profile, instance, duration_ms, options);
    command_log += " size " + std::to_string(options.width) + "x" + std::to_string(options.height) + " first " +
                   std::to_string(options.first_frame_ms);
    // Logged only when it differs from Stretch, so rows that do not ask for a fit need not mention
    // it. Crop appears as its enum number, " fit 1", and changing the enum's values would change
    // the expected text.
    if (options.fit != FrameFit::Stretch) {
        command_log += " fit " + std::to_string(static_cast<int>(options.fit));
    }
    return command_result;
}

ForwardResult fake_list_cameras() {
    command_log += "cameras()";
    return command_result;
}

ForwardResult fake_list_apps(std::int32_t instance) {
    command_log += "apps(" + std::to_string(instance) + ")";
    return command_result;
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// std::tmpfile under Wine hands two test processes that run at once the
// same file now and then; a name with our process id cannot clash.
struct TempFile {
    std::filesystem::path path;
    // Starts empty with fclose as its deleter. A failed fopen leaves it null, for which unique_ptr
    // does not call the deleter; run() checks for that case.
    File file{nullptr, &std::fclose};
    TempFile() {
        // Tells apart the files of one process, as the process id tells apart processes: run() has
        // two open at the same time.
        static int count = 0;
#ifdef _WIN32
        const unsigned long pid = GetCurrentProcessId();
#else
        const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
        path = std::filesystem::temp_directory_path() /
               ("zav_entry_point_" + std::to_string(pid) + "_" + std::to_string(count++));
        // The plus lets read_all read through the same stream that was written. The b turns off
        // newline translation on Windows, so the comparison sees the very bytes the entry point
        // wrote.
        file.reset(std::fopen(path.string().c_str(), "w+b"));
    }
    ~TempFile() {
        // Closed before the removal, because Windows does not delete a file that is still open
        // this way. The error_code form of remove reports failure without throwing, which matters
        // in a destructor.
        file.reset();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

// Returns the stream's whole content from its beginning, wherever the writer left the position. An
// empty file gives an empty string.
std::string read_all(std::FILE* file) {
    // C requires a flush or a reposition between writing and reading on one stream.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    return text;
}

// What one run of the program would show its caller. run() returns code -1 with empty texts when
// it could not open its files, after recording a test failure.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// The program's own set: every command, the options passed on.
ZavCommands full_commands() {
    // The braces set the two commands that the default set in run() has as well; the others are
    // assigned by name. is_console is not set here, and the hint test fills it in on its own
    // copies.
    ZavCommands commands{&fake_list_formats, &fake_forward_with_options};
    commands.list_cameras = &fake_list_cameras;
    commands.list_apps = &fake_list_apps;
    commands.version = "zav-vcam 9.8.7\n";
    return commands;
}

// Without a second argument only the format listing and the short-logging forward are set, so the
// rows of the first test run without the camera list, the app list and a version text.
Outcome run(const std::vector<std::string>& words, const ZavCommands& commands = {&fake_list_formats, &fake_forward}) {
    // The pointers refer to the strings in words, which outlive the call, so nothing is copied.
    std::vector<const char*> argv{"zav-vcam"};
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    // Ends the array with a null pointer as main's argv does. The count passed below leaves it
    // out: for the words -l and 0 the array holds four pointers and argc is 3.
    argv.push_back(nullptr);
    TempFile out_file;
    TempFile err_file;
    std::FILE* out = out_file.file.get();
    std::FILE* err = err_file.file.get();
    if (!out || !err) {
        // ADD_FAILURE and not an ASSERT, because a fatal assertion can only be used in a function
        // that returns void.
        ADD_FAILURE() << "no temporary file";
        return {-1, "", ""};
    }
    const int code = run_entry_point(static_cast<int>(argv.size()) - 1, argv.data(), commands, out, err);
    // Both files are read while out_file and err_file are still alive; their destructors then
    // close and delete them.
    return {code, read_all(out), read_all(err)};
}

// Quotes each word, so that an empty one or one with a space can be told apart in a failure
// message: -p with an empty value reads zav-vcam '-p' ''.
std::string describe(const std::vector<std::string>& words) {
    std::string text = "zav-vcam";
    for (const std::string& word : words) {
        text += " '" + word + "'";
    }
    return text;
}

// An empty call in a row is a check of its own: a rejected line or a request for help must not
// reach a command. Both streams are compared in full, so text sent to the wrong one fails as well.
TEST(EntryPoint, PrintsAndExitsAsTheCommandLineSays) {
    struct Case {
        std::vector<std::string> words;
        std::string call;  // which command was called, with what
        int code;
        std::string out;
        std::string err;
        // Rows that leave out the last two fields make the fake return code 0 and an empty
        // message, which prints nothing.
        std::int32_t result_code = 0;  // what the called command returns
        const char* result_message = "";
    };
    // A value is taken before it is looked at as an option, so in -c -h the word -h becomes the
    // camera and the complaint is about the missing profile. Missing options are judged after the
    // words have been read: --decode-mjpeg alone is a known word, and the error is the missing
    // camera.
    const Case cases[] = {
        // Help, anywhere, unless an error comes first.
        {{}, "", 1, "", usage_error("missing arguments")},
        {{"-h"}, "", 0, usage, ""},
        {{"--help"}, "", 0, usage, ""},
        {{"-c", "cam", "-p", "0", "-h"}, "", 0, usage, ""},
        {{"-l", "cam", "--help", "-x"}, "", 0, usage, ""},
        {{"-x", "-h"}, "", 1, "", usage_error("unknown argument: -x")},
        {{"-H"}, "", 1, "", usage_error("unknown argument: -H")},
        {{"-c", "-h"}, "", 1, "", usage_error("missing --profile")},

        // Values missing, and value words that look like options.
        {{"-l"}, "", 1, "", usage_error("missing value for -l")},
        {{"--list-formats"}, "", 1, "", usage_error("missing value for --list-formats")},
        {{"--camera", "--x"}, "", 1, "", usage_error("missing value for --camera")},
        {{"-c", "cam", "-p"}, "", 1, "", usage_error("missing value for -p")},
        {{"-c", "cam", "-p", "0", "-d", "--"}, "", 1, "", usage_error("missing value for -d")},
        {{"-c", "-", "-p", "0"}, "forward(-,0,0,0)", 0, "", ""},
        {{"-c", "-5", "-p", "0"}, "forward(-5,0,0,0)", 0, "", ""},

        // Strict matching.
        {{"-c", "cam", "-p", "0", "extra"}, "", 1, "", usage_error("unknown argument: extra")},
        {{"--camera=cam"}, "", 1, "", usage_error("unknown argument: --camera=cam")},
        {{"-C", "cam"}, "", 1, "", usage_error("unknown argument: -C")},
        {{"--cam", "cam"}, "", 1, "", usage_error("unknown argument: --cam")},
        {{"cam"}, "", 1, "", usage_error("unknown argument: cam")},
        {{"-cp", "cam"}, "", 1, "", usage_error("unknown argument: -cp")},

        // Integer values, named by the long option whichever form was typed.
        {{"-c", "cam", "-p", "-1"}, "", 1, "", usage_error("invalid value for --profile")},
        {{"-c", "cam", "-p", "1x"}, "", 1, "", usage_error("invalid value for --profile")},
        {{"-c", "cam", "-p", "+1"}, "", 1, "", usage_error("invalid value for --profile")},
        {{"-c", "cam", "--profile", "2147483648"}, "", 1, "", usage_error("invalid value for --profile")},
        {{"-c", "cam", "-p", ""}, "", 1, "", usage_error("invalid value for --profile")},
        {{"-c", "cam", "-p", "2147483647"}, "forward(cam,2147483647,0,0)", 0, "", ""},
        {{"-c", "cam", "-p", "007"}, "forward(cam,7,0,0)", 0, "", ""},
        {{"-c", "cam", "-p", "0", "-d", "0"}, "", 1, "", usage_error("invalid value for --duration-ms")},
        {{"-c", "cam", "-p", "0", "-i", "-1"}, "", 1, "", usage_error("invalid value for --instance")},
        {{"-c", "cam", "-p", "0", "-i", "0", "-d", "1"}, "forward(cam,0,0,1)", 0, "", ""},
        {{"--camera", "My Cam", "--profile", "3", "--instance", "1", "--duration-ms", "500"},
         "forward(My Cam,3,1,500)",
         0,
         "",
         ""},
        // A repeated option overwrites the earlier value.
        {{"-c", "a", "-p", "1", "-c", "b", "-p", "2", "-i", "1", "-i", "0"}, "forward(b,2,0,0)", 0, "", ""},

        // Forward mode's own checks.
        {{"-c", "cam"}, "", 1, "", usage_error("missing --profile")},
        {{"-p", "0"}, "", 1, "", usage_error("missing --camera")},
        {{"-c", "", "-p", "0"}, "", 1, "", usage_error("missing --camera")},
        {{"-i", "1"}, "", 1, "", usage_error("missing --camera")},

        // List mode: the last camera word wins, the mode stays; integer
        // options are still checked.
        {{"-l", "cam", "-c", "other"}, "list(other)", 0, "", ""},
        {{"-c", "other", "-l", "cam"}, "list(cam)", 0, "", ""},
        {{"-l", "cam", "-p", "2", "-d", "5"}, "list(cam)", 0, "", ""},
        {{"-l", ""}, "", 1, "", usage_error("--list-formats requires a camera name or index")},
        {{"-l", "cam", "-c", ""}, "", 1, "", usage_error("--list-formats requires a camera name or index")},
        {{"-l", "cam", "-p", "x"}, "", 1, "", usage_error("invalid value for --profile")},

        // --decode-mjpeg, the one option without a value, anywhere.
        {{"-l", "cam", "--decode-mjpeg"}, "list(cam,mjpeg)", 0, "", ""},
        {{"--decode-mjpeg", "-c", "cam", "-p", "1"}, "forward(cam,1,0,0,mjpeg)", 0, "", ""},
        {{"-c", "cam", "--decode-mjpeg", "-p", "2", "--decode-mjpeg"}, "forward(cam,2,0,0,mjpeg)", 0, "", ""},
        {{"--decode-mjpeg"}, "", 1, "", usage_error("missing --camera")},
        {{"-c", "--decode-mjpeg", "-p", "0"}, "", 1, "", usage_error("missing value for -c")},
        {{"-c", "cam", "-p", "0", "--decode-mjpeg=1"}, "", 1, "", usage_error("unknown argument: --decode-mjpeg=1")},
        {{"-c", "cam", "-p", "0", "--mjpeg"}, "", 1, "", usage_error("unknown argument: --mjpeg")},

        // The command's message: stdout for code 0, stderr otherwise, always
        // with one line feed more; nothing for an empty message.
        // Last two fields: the code and message the fake command returns.
        {{"-l", "0"},
         "list(0)",
         0,
         "0: YUY2 640x480\n1: NV12 1280x720\n\n",
         "",
         0,
         "0: YUY2 640x480\n1: NV12 1280x720\n"},
        {{"-l", "0"}, "list(0)", 2, "", "camera not found: 0\n", 2, "camera not found: 0"},
        {{"-c", "cam", "-p", "1"}, "forward(cam,1,0,0)", 0, "frames: 10\n", "", 0, "frames: 10"},
        {{"-c", "cam", "-p", "1"}, "forward(cam,1,0,0)", 7, "", "capture not started\n", 7, "capture not started"},
        {{"-c", "cam", "-p", "1"}, "forward(cam,1,0,0)", 8, "", "", 8, ""},
        {{"-c", "cam", "-p", "1"}, "forward(cam,1,0,0)", -1, "", "odd code\n", -1, "odd code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.words));
        // The log is global and only grows, so calls of the row before would otherwise be compared
        // too.
        command_log.clear();
        command_result = ForwardResult{c.result_code, c.result_message};
        const Outcome got = run(c.words);
        EXPECT_EQ(command_log, c.call);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
    }
}

// The options beyond the original ones: each with the program's full set of
// commands, so the original cases above show that nothing changed for them.
TEST(EntryPoint, OptionsBeyondTheUsageText) {
    struct Case {
        std::vector<std::string> words;
        std::string call;
        int code;
        std::string out;
        std::string err;
    };
    // The log entry for -c cam -p 2 and nothing else: no size is passed on as 0x0, and the
    // first-frame limit is 10000 when not given. The row with --fit crop and then --fit stretch
    // must come back to exactly this.
    const std::string forward_defaults = "forward(cam,2,0,0) size 0x0 first 10000";
    // Asking for the camera list wins over -l in either order, yet the remaining words are still
    // checked, so a bad --profile is an error there too. -h prints the short usage, while /? and
    // -? print the full help. Size numbers are decimal even with leading zeros: 0640x08 is 640 by
    // 8.
    const Case cases[] = {
        {{"--version"}, "", 0, "zav-vcam 9.8.7\n", ""},
        {{"-c", "cam", "-p", "0", "--version", "-x"}, "", 0, "zav-vcam 9.8.7\n", ""},
        {{"-x", "--version"}, "", 1, "", usage_error("unknown argument: -x")},
        {{"-V"}, "", 1, "", usage_error("unknown argument: -V")},
        {{"-h"}, "", 0, usage, ""},
        {{"/?"}, "", 0, full_help_text, ""},
        {{"-?"}, "", 0, full_help_text, ""},

        {{"--list-cameras"}, "cameras()", 0, "", ""},
        {{"-L"}, "cameras()", 0, "", ""},
        {{"-l", "cam", "--list-cameras"}, "cameras()", 0, "", ""},
        {{"--list-cameras", "-l", "cam"}, "cameras()", 0, "", ""},
        {{"--list-cameras", "-p", "x"}, "", 1, "", usage_error("invalid value for --profile")},
        {{"--list-cameras", "extra"}, "", 1, "", usage_error("unknown argument: extra")},

        {{"--apps", "1"}, "apps(1)", 0, "", ""},
        {{"--apps"}, "", 1, "", usage_error("missing value for --apps")},
        {{"--apps", "-1"}, "", 1, "", usage_error("invalid value for --apps")},

        {{"-c", "cam", "-p", "2"}, forward_defaults, 0, "", ""},
        {{"-c", "cam", "-p", "2", "-s", "640x480"}, "forward(cam,2,0,0) size 640x480 first 10000", 0, "", ""},
        {{"-c", "cam", "-p", "2", "--size", "0640x08"}, "forward(cam,2,0,0) size 640x8 first 10000", 0, "", ""},
        {{"-c", "cam", "-p", "2", "-s", "320X240"}, "forward(cam,2,0,0) size 320x240 first 10000", 0, "", ""},
        {{"-c", "cam", "-p", "2", "--first-frame-ms", "0"}, "forward(cam,2,0,0) size 0x0 first 0", 0, "", ""},
        {{"-c", "cam", "-p", "2", "--first-frame-ms", "250", "-d", "9"},
         "forward(cam,2,0,9) size 0x0 first 250",
         0,
         "",
         ""},
        {{"-c", "cam", "-p", "2", "--first-frame-ms", "-1"},
         "",
         1,
         "",
         usage_error("invalid value for --first-frame-ms")},
        {{"-c", "cam", "-p", "2", "--first-frame-ms"}, "", 1, "", usage_error("missing value for --first-frame-ms")},
        {{"-c", "cam", "-p", "2", "-s"}, "", 1, "", usage_error("missing value for -s")},
        {{"-c", "cam", "-p", "2", "--fit", "crop"}, "forward(cam,2,0,0) size 0x0 first 10000 fit 1", 0, "", ""},
        {{"-c", "cam", "-p", "2", "--fit", "crop", "--fit", "stretch"}, forward_defaults, 0, "", ""},
        {{"-c", "cam", "-p", "2", "--fit", "Crop"},
         "",
         1,
         "",
         usage_error("invalid value for --fit (stretch or crop)")},
        {{"-c", "cam", "-p", "2", "--fit", ""}, "", 1, "", usage_error("invalid value for --fit (stretch or crop)")},
        {{"-c", "cam", "-p", "2", "--fit"}, "", 1, "", usage_error("missing value for --fit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.words));
        command_log.clear();
        // Code 0 and no message, so text that appears in these rows comes from the entry point
        // itself.
        command_result = ForwardResult{};
        const Outcome got = run(c.words, full_commands());
        EXPECT_EQ(command_log, c.call);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
    }
}

// The faults include a missing side, a zero, a sign, a third number, a space, another separator
// and a width too big for 32 bits. They all get the same message, which names the long option.
TEST(EntryPoint, SizesThatAreNoSize) {
    for (const char* size : {"640x", "x480", "0x480", "640x0", "-640x480", "640x-480", "640x480x2", "640 x480",
                             "+640x480", "6400000000x480", "640*480", ""}) {
        SCOPED_TRACE(size);
        command_log.clear();
        // command_result is not set, as no command may be called here; the empty log below checks
        // that.
        const Outcome got = run({"-c", "cam", "-p", "2", "--size", size}, full_commands());
        EXPECT_EQ(command_log, "");
        EXPECT_EQ(got.code, 1);
        EXPECT_EQ(got.err, usage_error("invalid value for --size"));
    }
}

// The files that run() captures are no console, so the answer has to be given by a function for
// the hints to show at all. The stream is ignored: both streams get the same answer.
bool console_stream(std::FILE*) {
    return true;
}

bool no_console_stream(std::FILE*) {
    return false;
}

// The next step follows a message only on a console, on a line of its own:
// scripts and logs, whose streams are no console, get the message alone.
TEST(EntryPoint, HintsOnlyOnAConsoleAfterTheMessage) {
    ZavCommands console = full_commands();
    console.is_console = &console_stream;
    ZavCommands no_console = full_commands();
    no_console.is_console = &no_console_stream;
    struct Case {
        std::vector<std::string> words;
        // Holds the code, the message and the hint, in that order. Rows whose command line is
        // rejected leave it empty, as no command is called.
        ForwardResult result;
        std::string out;
        std::string err;
        std::string console_out;
        std::string console_err;
    };
    // The hint for an unknown word, which has no advice of its own, unlike a bad size or a missing
    // profile.
    const std::string general = "zav-vcam /? lists every option and exit code.\n";
    // A hint stands directly after its message, so for a rejected line it comes between the
    // message and the usage text. It follows the message's stream: standard output for code 0,
    // standard error otherwise. Without a message the hint is dropped too, and an empty hint adds
    // no blank line.
    const Case cases[] = {
        {{"-c", "cam", "-p", "1"},
         {2, "camera not found: cam", "next step"},
         "",
         "camera not found: cam\n",
         "",
         "camera not found: cam\nnext step\n"},
        {{"-c", "cam", "-p", "1"}, {0, "forwarded", "fine"}, "forwarded\n", "", "forwarded\nfine\n", ""},
        {{"-c", "cam", "-p", "1"}, {8, "", "no message, no hint"}, "", "", "", ""},
        {{"-c", "cam", "-p", "1"}, {8, "nothing", ""}, "", "nothing\n", "", "nothing\n"},
        {{"-x"}, {}, "", usage_error("unknown argument: -x"), "", "unknown argument: -x\n" + general + usage},
        {{"-c", "cam", "-p", "2", "-s", "320*240"},
         {},
         "",
         usage_error("invalid value for --size"),
         "",
         "invalid value for --size\n--size takes the width and height joined by an x, such as -s 1280x720; "
         "zav-vcam /? lists every option.\n" +
             usage},
        {{"-c", "cam"},
         {},
         "",
         usage_error("missing --profile"),
         "",
         "missing --profile\nName the profile with -p: zav-vcam -l <camera> lists the camera's profile numbers.\n" +
             usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.words));
        command_result = c.result;
        // The two runs differ only in the answer of is_console, so a difference in their output
        // comes from that answer.
        const Outcome plain = run(c.words, no_console);
        EXPECT_EQ(plain.out, c.out);
        EXPECT_EQ(plain.err, c.err);
        const Outcome shown = run(c.words, console);
        EXPECT_EQ(shown.out, c.console_out);
        EXPECT_EQ(shown.err, c.console_err);
        // A hint must not change the exit code. The row's own code is left to the first test.
        EXPECT_EQ(shown.code, plain.code);
    }
}

// A person who types /? learns every option the program takes.
TEST(EntryPoint, FullHelpNamesEveryOption) {
    const std::string help = full_help_text;
    // rfind with position 0 can match only at the start, so a result of 0 means the help begins
    // with this text. The part cut out is the usage up to the -c line, that is the "Usage:" line
    // and the -l line.
    EXPECT_EQ(help.rfind(usage.substr(0, usage.find("  zav-vcam -c")), 0), 0u) << help;
    // Short options are searched with the comma behind them, because a bare -l would also be found
    // inside --list-formats.
    for (const char* option : {"-l,",
                               "--list-formats",
                               "-L,",
                               "--list-cameras",
                               "-c,",
                               "--camera",
                               "-p,",
                               "--profile",
                               "-i,",
                               "--instance",
                               "-d,",
                               "--duration-ms",
                               "-s,",
                               "--size",
                               "--first-frame-ms",
                               "--decode-mjpeg",
                               "--fit",
                               "--apps",
                               "--version",
                               "-h,",
                               "--help",
                               "/?",
                               " 11 "}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // Walks the text line by line; end - start is the length without the line feed, and 79
    // characters fit a console 80 columns wide. The help text must end with a line feed, since the
    // loop stops when start, one past the last one, reaches the size.
    for (std::size_t start = 0, end = 0; start < help.size(); start = end + 1) {
        end = help.find('\n', start);
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
}

}  // namespace
