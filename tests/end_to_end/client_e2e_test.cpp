// zav-vcam-client against the registered virtual cameras, run as a user
// runs it: a separate process, its report read back from its output.
#include <gtest/gtest.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/end_to_end/child_process.h"
#include "tests/end_to_end/e2e_support.h"
#include "tools/test_camera/test_camera_devices.h"
#include "tools/vcam_client/frame_to_bgr.h"

using Microsoft::WRL::ComPtr;

namespace {

// A live camera's stamps follow the clock: consecutive by the interval, but
// for a round held up or skipped on a loaded machine.
bool stamps_increase(const std::string& stamps) {
    return stamps == "consecutive by the interval" || stamps.rfind("increasing, ", 0) == 0;
}

constexpr DWORD kClientTimeoutMs = 60000;

ProcessResult run_client(std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), client_exe());
    return run_process(arguments, kClientTimeoutMs);
}

std::string output_of(const ProcessResult& result) {
    return "exit " + std::to_string(result.exit_code) + "\nstdout:\n" + result.out + "stderr:\n" + result.err;
}

// Decodes a PNG through the imaging component into 24-bit BGR rows. COM
// must be initialised on the calling thread.
bool decode_png_with_com(const std::wstring& path, std::vector<std::uint8_t>& bgr, UINT& width, UINT& height) {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.GetAddressOf()))) ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.GetAddressOf())) ||
        FAILED(decoder->GetFrame(0, frame.GetAddressOf())) || FAILED(frame->GetSize(&width, &height)) ||
        FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    bgr.resize(static_cast<std::size_t>(width) * height * 3);
    return SUCCEEDED(converter->CopyPixels(nullptr, width * 3, static_cast<UINT>(bgr.size()), bgr.data()));
}

bool decode_png(const std::wstring& path, std::vector<std::uint8_t>& bgr, UINT& width, UINT& height) {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    const bool decoded = decode_png_with_com(path, bgr, width, height);
    if (com) CoUninitialize();
    return decoded;
}

// Nothing forwards: every sample is the grey placeholder, paced at the
// default 30 frames per second with consecutive stamps.
void expect_thirty_grey_samples(const ClientFormat& c) {
    TempFile raw(L".yuv");
    const ProcessResult result = run_client({L"--camera", kCamera0, L"--format", c.client_option, L"--frames", L"30",
                                             L"--expect-grey", L"--save-raw", raw.path, L"--timeout-ms", L"20000"});
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    EXPECT_EQ(report_value(result.out, "camera"), "ZAV Virtual Camera 0");
    EXPECT_EQ(report_value(result.out, "format"), c.name);
    EXPECT_EQ(report_value(result.out, "size"), "1280x720");
    EXPECT_EQ(report_value(result.out, "interval"), "333333 (30.00 fps)");
    EXPECT_EQ(report_value(result.out, "samples"), "30");
    EXPECT_TRUE(stamps_increase(report_value(result.out, "stamps"))) << result.out;
    EXPECT_EQ(report_value(result.out, "grey"), "every byte 127");
    // Loose bounds: a busy machine that holds the frame thread back and then
    // lets it catch up must not fail this; a pacing fault (no sleep at all,
    // or a frame per second) must.
    const double rate = std::atof(report_value(result.out, "frame rate").c_str());
    EXPECT_GT(rate, 10.0) << output_of(result);
    EXPECT_LT(rate, 90.0) << output_of(result);

    const std::vector<std::uint8_t> bytes = read_file(raw.path);
    EXPECT_EQ(bytes.size(), pixel_format_frame_size(c.format, kWidth, kHeight));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 127));
}

class ClientFormatTest : public testing::TestWithParam<ClientFormat> {};

std::string format_case_name(const testing::TestParamInfo<ClientFormat>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ClientFormatTest, testing::ValuesIn(kClientFormats), format_case_name);

TEST_P(ClientFormatTest, IdleCameraGivesThirtyGreySamples) {
    expect_thirty_grey_samples(GetParam());
}

// The test camera through zav-vcam into instance 0: the client's sample is
// exactly the pattern frame after the forwarder's conversion and the
// camera's scaler, and its PNG holds that frame's picture. The connected
// format never changes: no media type comes with any sample.
void expect_pattern_sample(const ClientFormat& c, std::size_t profile, bool ask_720p = true) {
    const test_camera::Format& source = test_camera::kMainFormats[profile];
    // Asked for 1280x720, the client keeps it whatever the forwarder's size;
    // asking no size, it gets the forwarder's own.
    const std::int32_t width = ask_720p ? kWidth : source.width;
    const std::int32_t height = ask_720p ? kHeight : source.height;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ForwarderRun forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(profile, error)) << error;
    const std::int64_t first_k = forwarder.NewestFrame();
    ASSERT_GE(first_k, 0);

    TempFile raw(L".yuv");
    TempFile png(L".png");
    std::vector<std::wstring> arguments{L"--camera", kCamera0,      L"--format", c.client_option, L"--frames",
                                        L"15",       L"--save-raw", raw.path,    L"--save-png",   png.path};
    if (ask_720p) {
        arguments.insert(arguments.end(), {L"--size", L"1280x720"});
    }
    const ProcessResult result = run_client(arguments);
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    EXPECT_EQ(report_value(result.out, "connected"), std::string(c.name) + " " + size + " @ 333333");
    EXPECT_EQ(report_value(result.out, "format"), c.name);
    EXPECT_EQ(report_value(result.out, "size"), size);
    EXPECT_EQ(report_value(result.out, "media type changes"), "0");
    EXPECT_EQ(report_value(result.out, "samples"), "15");
    EXPECT_TRUE(stamps_increase(report_value(result.out, "stamps"))) << result.out;

    const std::vector<std::uint8_t> bytes = read_file(raw.path);
    ASSERT_EQ(bytes.size(), pixel_format_frame_size(c.format, width, height));
    const std::vector<std::int64_t> k =
        match_forwarded_frames(profile, c.format, width, height, bytes, first_k, 900, error);
    ASSERT_EQ(k.size(), 1u) << error;

    std::vector<std::uint8_t> picture;
    UINT png_width = 0;
    UINT png_height = 0;
    ASSERT_TRUE(decode_png(png.path, picture, png_width, png_height)) << "the PNG does not decode";
    EXPECT_EQ(png_width, static_cast<UINT>(width));
    EXPECT_EQ(png_height, static_cast<UINT>(height));
    std::vector<std::uint8_t> want;
    ASSERT_TRUE(convert_frame_to_bgr24(c.format, bytes.data(), bytes.size(), width, height, want));
    EXPECT_TRUE(picture == want) << "the PNG is not the saved sample's picture";
}

TEST_P(ClientFormatTest, ForwardedSampleIsTheCamerasFrame) {
    expect_pattern_sample(GetParam(), test_camera::kYuy2Hd);
}
TEST(ClientForwardedTest, I420KeepsItsSizeAndGetsASmallerForwarderScaled) {
    expect_pattern_sample(kClientFormats[1], test_camera::kYuy2Small);
}
TEST(ClientForwardedTest, I420WithoutASizeGetsTheForwardersOwnSize) {
    expect_pattern_sample(kClientFormats[1], test_camera::kYuy2Small, false);
}
// An RGB24 camera whose media type is a bottom-up DIB stores its bottom row
// first, one with a negative height its top row: both reach the app the
// right way up.
TEST(ClientForwardedTest, BottomUpAndTopDownRgbCamerasArriveUpright) {
    for (const std::size_t profile : {test_camera::kRgb24Small, test_camera::kRgb24Hd}) {
        SCOPED_TRACE(test_camera::kMainFormats[profile].top_down ? "top-down" : "bottom-up");
        expect_pattern_sample(kClientFormats[0], profile, false);
    }
}
// A 1080p MJPEG camera, decoded by the forwarder: the client's unscaled
// sample is libjpeg-turbo's own decode of the camera's frame.
TEST(ClientForwardedTest, DecodedMjpegFullHdIsTheCamerasPicture) {
    expect_pattern_sample(kClientFormats[0], test_camera::kMjpegFullHd, false);
}

// Each way the client can fail has its own exit code and says why.
TEST(ClientErrorsTest, ExitCodesAndMessages) {
    const std::wstring unwritable = L"Z:\\no-such-folder-zav\\out.png";
    const struct {
        std::vector<std::wstring> arguments;
        DWORD exit_code;
        const char* error_part;
    } cases[] = {
        {{L"--frames", L"x"}, 1, "bad frame count"},
        {{L"--camera", L"No Such Camera"}, 2, "camera \"No Such Camera\" not found"},
        {{L"--camera", kCamera0, L"--format", L"nv12", L"--size", L"642x482"},
         3,
         "format not offered: NV12 642x482 (offered: NV12 1280x720 @ 333333, YUY2 1280x720 @ 333333, RGB24 1280x720 @ "
         "333333, "},
        {{L"--camera", L"ZAV Test Camera No Connect", L"--format", L"yuy2"}, 4, "did not connect"},
        {{L"--camera", L"ZAV Test Camera Silent", L"--format", L"yuy2", L"--frames", L"3", L"--timeout-ms", L"1500"},
         5,
         "received 0 of 3 samples within 1500 ms"},
        {{L"--camera", L"ZAV Test Camera", L"--format", L"yuy2", L"--size", L"320x240", L"--frames", L"2",
          L"--expect-grey"},
         6,
         "not every byte is 127"},
        {{L"--camera", kCamera0, L"--frames", L"2", L"--save-png", unwritable}, 7, "cannot create the PNG file"},
        {{L"--camera", kCamera0, L"--frames", L"2", L"--frame", L"1", L"--save-raw", L"Z:\\no-such-folder-zav\\x"},
         7,
         "cannot create the raw file"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = run_client(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << output_of(result);
        EXPECT_NE(result.err.find(c.error_part), std::string::npos) << output_of(result);
    }
}

TEST(ClientListTest, ListsBothVirtualCameras) {
    const ProcessResult result = run_client({L"--list"});
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    EXPECT_NE(result.out.find("] ZAV Virtual Camera 0\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("] ZAV Virtual Camera 1\n"), std::string::npos) << result.out;
    const ProcessResult help = run_client({L"-h"});
    EXPECT_EQ(help.exit_code, 0u);
    EXPECT_EQ(help.out.rfind("Usage: zav-vcam-client", 0), 0u) << help.out;
}

}  // namespace
