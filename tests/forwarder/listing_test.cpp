// zav-vcam -l through the real program, against the test camera.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/forwarder/zav_vcam_process.h"

namespace {

// Compressed entries 12, 13, 18 and 19 are left out; YVYU has no name of its
// own.
const char* const kMainCameraListing =
    "Formats for \"ZAV Test Camera\":\n"
    "  [0] 320x240 @ 30 fps YUY2\n"
    "  [1] 1280x720 @ 30 fps YUY2\n"
    "  [2] 320x240 @ 30 fps UYVY\n"
    "  [3] 1280x720 @ 15 fps UYVY\n"
    "  [4] 320x240 @ 30 fps HDYC\n"
    "  [5] 1280x720 @ 30 fps HDYC\n"
    "  [6] 320x240 @ 30 fps NV12\n"
    "  [7] 1280x720 @ 30 fps NV12\n"
    "  [8] 320x240 @ 30 fps I420\n"
    "  [9] 1280x720 @ 30 fps I420\n"
    "  [10] 320x240 @ 30 fps RGB24\n"
    "  [11] 1280x720 @ 30 fps RGB24\n"
    "  [14] 320x240 @ 30 fps ARGB\n"
    "  [15] 320x240 @ 30 fps Unsupported\n"
    "  [16] 641x480 @ 30 fps YUY2\n"
    "  [17] 160x120-640x480 @ 30 fps NV12\n";

TEST(ZavVcamList, ByNamePrintsEveryRawFormatWithItsProfileNumber) {
    for (const char* option : {"-l", "--list-formats"}) {
        const ZavVcamOutput result = run_zav_vcam({option, "ZAV Test Camera"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // The listing ends with a line feed and the program adds one more.
        EXPECT_EQ(result.out, std::string(kMainCameraListing) + "\n");
        EXPECT_EQ(result.err, "");
    }
}

// Decoded, the MJPEG entries join the listing at their positions; H264 stays
// out. The listing without the option is the one above, to the byte.
TEST(ZavVcamList, DecodedMjpegEntriesAreListedAtTheirPositions) {
    const ZavVcamOutput result = run_zav_vcam({"-l", "ZAV Test Camera", "--decode-mjpeg"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::string expected = kMainCameraListing;
    expected.insert(expected.find("  [14]"), "  [12] 1280x720 @ 30 fps MJPEG (decoded)\n");
    expected +=
        "  [18] 640x480 @ 30 fps MJPEG (decoded)\n"
        "  [19] 1920x1080 @ 30 fps MJPEG (decoded)\n\n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

TEST(ZavVcamList, ByPositionListsTheSameCamera) {
    // Other tests may register devices in the same prefix meanwhile, so the
    // position is looked up by listing one position after another.
    const std::string header = "Formats for \"ZAV Test Camera\":\n";
    bool found = false;
    for (int position = 0; position < 64 && !found; ++position) {
        const ZavVcamOutput result = run_zav_vcam({"-l", std::to_string(position)});
        if (result.exit_code == 2) {
            break;
        }
        ASSERT_EQ(result.exit_code, 0) << result.err;
        if (result.out.compare(0, header.size(), header) == 0) {
            EXPECT_EQ(result.out, std::string(kMainCameraListing) + "\n");
            // A leading zero is still a position. (Appended: GCC 12 -O3 warns
            // falsely on "literal" + std::string.)
            std::string zero_padded = "0";
            zero_padded += std::to_string(position);
            const ZavVcamOutput padded = run_zav_vcam({"-l", zero_padded});
            EXPECT_EQ(padded.out, result.out);
            found = true;
        }
    }
    EXPECT_TRUE(found) << "no position lists the test camera";
}

TEST(ZavVcamList, FaultyDeviceListsItsOwnFormats) {
    const ZavVcamOutput result = run_zav_vcam({"-l", "ZAV Test Camera In Use"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "Formats for \"ZAV Test Camera In Use\":\n"
              "  [0] 320x240 @ 30 fps YUY2\n"
              "  [1] 1280x720 @ 30 fps YUY2\n\n");
}

// Names outside ASCII, typed as they are: one the ANSI code page can spell
// and one it cannot. Redirected output is UTF-8.
TEST(ZavVcamList, CamerasNamedOutsideAsciiAreFoundAndListedInUtf8) {
    for (const char* name : {"ZAV Test Cam\u00e9ra int\u00e9gr\u00e9e", "ZAV Test \u30ab\u30e1\u30e9"}) {
        SCOPED_TRACE(name);
        const ZavVcamOutput listed = run_zav_vcam({"-l", name});
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        EXPECT_EQ(listed.out, std::string("Formats for \"") + name +
                                  "\":\n"
                                  "  [0] 320x240 @ 30 fps YUY2\n"
                                  "  [1] 1280x720 @ 30 fps YUY2\n\n");
        const ZavVcamOutput missing = run_zav_vcam({"-l", (std::string(name) + " 2").c_str()});
        EXPECT_EQ(missing.exit_code, 2);
        EXPECT_EQ(missing.err, std::string("camera not found: ") + name + " 2\n");
    }
    // And the same names forward.
    int instance = 7600;  // a range no other test uses
    for (const char* name : {"ZAV Test Cam\u00e9ra int\u00e9gr\u00e9e", "ZAV Test \u30ab\u30e1\u30e9"}) {
        SCOPED_TRACE(name);
        const ZavVcamOutput forwarded =
            run_zav_vcam({"-c", name, "-p", "0", "-i", std::to_string(instance++), "-d", "600"});
        EXPECT_EQ(forwarded.exit_code, 0) << forwarded.err;
        EXPECT_EQ(forwarded.out.compare(0, 10, "forwarded "), 0) << forwarded.out;
    }
}

TEST(ZavVcamList, CameraNotFound) {
    // Numbers select by position only; everything else must match a name
    // exactly, case and blanks included.
    for (const char* camera : {"1000", "-1", "2147483647", "2147483648", "1x", "+0", " 0", "zav test camera",
                               "ZAV Test Camera ", "ZAV Test", "No Such Camera"}) {
        const ZavVcamOutput result = run_zav_vcam({"-l", camera});
        EXPECT_EQ(result.exit_code, 2) << camera;
        EXPECT_EQ(result.out, "") << camera;
        EXPECT_EQ(result.err, std::string("camera not found: ") + camera + "\n");
    }
}

}  // namespace
