/*
 * Runs tables of words through the strict integer reader and through the step that takes an
 * option's value, then parses one whole command line. The first two answer with a bool and write
 * through reference parameters, so their rows check both the answer and what was left in those
 * variables. The checks are EXPECTs under a trace naming the row, so one wrong row does not hide
 * the next.
 */
#include "forwarder/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The limit is on the value and not on the number of digits: a long run of zeros before a 1 is
// still 1, while 2147483648 fails by one. The minimum itself is accepted, as 1 with minimum 1
// shows.
TEST(CommandLine, ParseIntAtLeast) {
    struct Case {
        const char* text;
        std::int32_t minimum;
        bool ok;
        std::int32_t value;  // expected on success
    };
    const Case cases[] = {
        {"0", 0, true, 0},
        {"7", 0, true, 7},
        {"007", 0, true, 7},
        {"-0", 0, true, 0},
        {"00000000000000000000000001", 0, true, 1},
        {"2147483647", 0, true, 2147483647},
        {"-2147483648", INT32_MIN, true, INT32_MIN},
        {"-5", -10, true, -5},
        {"1", 1, true, 1},
        {"0", 1, false, 0},
        {"-1", 0, false, 0},
        {"2147483648", 0, false, 0},
        {"-2147483649", INT32_MIN, false, 0},
        {"99999999999999999999", 0, false, 0},
        {"", 0, false, 0},
        {"-", 0, false, 0},
        {"+1", 0, false, 0},
        {" 1", 0, false, 0},
        {"1 ", 0, false, 0},
        {"1x", 0, false, 0},
        {"0x10", 0, false, 0},
        {"--1", -10, false, 0},
        {"1-", 0, false, 0},
        {"1.0", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\", minimum " + std::to_string(c.minimum));
        std::int32_t out = 12345;  // must stay untouched on failure
        EXPECT_EQ(parse_int_at_least(c.text, c.minimum, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.value : 12345);
    }
}

// The index is that of the option, so with index 1 the value is argv[2]. A word that starts with
// two dashes is refused but still stored in value; an empty word, "-" and "-h" are taken.
TEST(CommandLine, TakeOptionValueKeepsRejectedWordAndNamesOptionAsTyped) {
    struct Case {
        std::vector<const char*> argv;
        int index;
        const char* option;
        bool ok;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {{"zav-vcam", "-c", "cam"}, 1, "-c", true, "cam", ""},
        {{"zav-vcam", "-c", ""}, 1, "-c", true, "", ""},
        {{"zav-vcam", "-c", "-"}, 1, "-c", true, "-", ""},
        {{"zav-vcam", "-c", "-h"}, 1, "-c", true, "-h", ""},
        {{"zav-vcam", "-c"}, 1, "-c", false, "", "missing value for -c"},
        {{"zav-vcam", "--camera"}, 1, "--camera", false, "", "missing value for --camera"},
        {{"zav-vcam", "--camera", "--x"}, 1, "--camera", false, "--x", "missing value for --camera"},
        {{"zav-vcam", "-p", "--"}, 1, "-p", false, "--", "missing value for -p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " at the end or before " + (c.argv.size() > 2 ? c.argv[2] : "nothing"));
        std::string value;
        std::string error;
        EXPECT_EQ(take_option_value(static_cast<int>(c.argv.size()), c.argv.data(), c.index, c.option, value, error),
                  c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, HelpKeepsWhatWasParsedBeforeIt) {
    const char* argv[] = {"zav-vcam", "-c", "cam", "-p", "3", "-h", "-x"};
    // The unknown -x after -h leaves ok true, which shows that parsing stops at the help option.
    const CommandLine line = parse_command_line(7, argv);
    EXPECT_TRUE(line.ok);
    EXPECT_EQ(line.mode, CommandMode::Help);
    EXPECT_EQ(line.camera, "cam");
    EXPECT_EQ(line.profile, 3);
    EXPECT_EQ(line.error, "");
}

}  // namespace
