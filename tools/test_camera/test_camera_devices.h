// The devices of zav-test-camera.dll: names, class identifiers and the
// formats each capture pin offers, in the order it offers them. Tests name
// devices and profiles through this table; a profile number is a position in
// a device's format list. Portable (the table is also read by native tests);
// to_guid() exists on Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "common/pixel_format.h"
#include "tools/test_camera/test_jpeg.h"

#ifdef _WIN32
#include <guiddef.h>
#endif

namespace test_camera {

inline constexpr std::int64_t kInterval30Fps = 333333;
inline constexpr std::int64_t kInterval15Fps = 666666;  // 10,000,000 / 666,666 = 15 (truncated)

// One offered entry. A range entry (max_width/max_height above width/height)
// accepts every size from width x height to max_width x max_height in steps
// of step_width x step_height; its media type carries the smallest size.
struct Format {
    PixelFormat format = PixelFormat::Unknown;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t interval = 0;   // 100 ns units
    std::int32_t max_width = 0;  // 0: a single size
    std::int32_t max_height = 0;
    std::int32_t step_width = 0;
    std::int32_t step_height = 0;
    // An RGB entry whose media type has a negative height and whose frames
    // store the top row first; RGB entries are bottom-up DIBs otherwise.
    bool top_down = false;

    constexpr bool is_range() const { return max_width > width || max_height > height; }
};

// How a device fails, the way real cameras do.
enum class Fault : std::int32_t {
    None = 0,
    InUse = 1,        // running the graph fails with HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)
    NoSetFormat = 2,  // IAMStreamConfig::SetFormat is refused
    NoConnect = 3,    // the pin refuses every connection
    Silent = 4,       // runs, delivers no frame
    ShortFrames = 5,  // every frame holds half the bytes its format needs
    Lost = 6,         // delivers kFramesBeforeLoss frames, then reports EC_DEVICE_LOST, as an unplugged camera
    CorruptJpeg = 7,  // every kCorruptJpegEvery-th MJPEG frame is cut off half-way, as over a flaky USB link
};

// Frames k with k % kCorruptJpegEvery == kCorruptJpegEvery - 1 are the
// CorruptJpeg device's damaged ones.
inline constexpr std::int64_t kCorruptJpegEvery = 5;

// How a device's MJPEG frames carry their Huffman tables.
enum class JpegTables : std::int32_t {
    Included = 0,
    Left = 1,  // no DHT, an "AVI1" APP0: the motion-JPEG convention of relying on the standard tables
};

// Frames the Lost device delivers before it goes away.
inline constexpr std::int64_t kFramesBeforeLoss = 20;

// A class identifier in portable form.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

struct Device {
    const wchar_t* name;
    Guid clsid;
    Fault fault;
    std::span<const Format> formats;
    JpegTables jpeg_tables = JpegTables::Included;
    TestJpegStream jpeg_stream = TestJpegStream::Pattern;  // what its MJPEG frames show
};

// Positions in the main camera's list: the profile numbers the forwarder's
// listing prints for it (compressed ones are offered but not listed).
enum MainProfile : std::size_t {
    kYuy2Small = 0,  // 320x240
    kYuy2Hd,         // 1280x720
    kUyvySmall,
    kUyvyHd,  // at 15 frames per second
    kHdycSmall,
    kHdycHd,
    kNv12Small,
    kNv12Hd,
    kI420Small,
    kI420Hd,
    kRgb24Small,    // top-down: a negative height, the top row stored first
    kRgb24Hd,       // bottom-up: a positive height, the bottom row stored first
    kMjpegHd,       // compressed: streamed as JPEGs of the pattern (test_jpeg.h)
    kH264Hd,        // compressed: offered, never streamed
    kArgbSmall,     // raw, but without an NV12 path
    kYvyuSmall,     // raw, but without an NV12 path
    kYuy2OddWidth,  // 641x480
    kNv12Range,     // 160x120 to 640x480
    kMjpegVga,      // 640x480
    kMjpegFullHd,   // 1920x1080
    kMainProfileCount
};

// A top-down RGB24 entry: its media type's height is negative.
inline constexpr Format kTopDownRgb24Small{PixelFormat::RGB24, 320, 240, kInterval30Fps, 0, 0, 0, 0, true};

// clang-format off
inline constexpr Format kMainFormats[] = {
    {PixelFormat::YUY2, 320, 240, kInterval30Fps},   {PixelFormat::YUY2, 1280, 720, kInterval30Fps},
    {PixelFormat::UYVY, 320, 240, kInterval30Fps},   {PixelFormat::UYVY, 1280, 720, kInterval15Fps},
    {PixelFormat::HDYC, 320, 240, kInterval30Fps},   {PixelFormat::HDYC, 1280, 720, kInterval30Fps},
    {PixelFormat::NV12, 320, 240, kInterval30Fps},   {PixelFormat::NV12, 1280, 720, kInterval30Fps},
    {PixelFormat::I420, 320, 240, kInterval30Fps},   {PixelFormat::I420, 1280, 720, kInterval30Fps},
    kTopDownRgb24Small,                              {PixelFormat::RGB24, 1280, 720, kInterval30Fps},
    {PixelFormat::MJPEG, 1280, 720, kInterval30Fps}, {PixelFormat::H264, 1280, 720, kInterval30Fps},
    {PixelFormat::ARGB, 320, 240, kInterval30Fps},   {PixelFormat::YVYU, 320, 240, kInterval30Fps},
    {PixelFormat::YUY2, 641, 480, kInterval30Fps},   {PixelFormat::NV12, 160, 120, kInterval30Fps, 640, 480, 16, 8},
    {PixelFormat::MJPEG, 640, 480, kInterval30Fps},  {PixelFormat::MJPEG, 1920, 1080, kInterval30Fps},
};
// clang-format on
static_assert(std::size(kMainFormats) == kMainProfileCount, "MainProfile names every entry");

// The failing devices offer these two.
enum FaultProfile : std::size_t { kFaultYuy2Small = 0, kFaultYuy2Hd = 1 };

inline constexpr Format kFaultFormats[] = {
    {PixelFormat::YUY2, 320, 240, kInterval30Fps},
    {PixelFormat::YUY2, 1280, 720, kInterval30Fps},
};

// The MJPEG devices offer these two.
enum MjpegProfile : std::size_t { kMjpegDeviceVga = 0, kMjpegDeviceHd = 1 };

inline constexpr Format kMjpegFormats[] = {
    {PixelFormat::MJPEG, 640, 480, kInterval30Fps},
    {PixelFormat::MJPEG, 1280, 720, kInterval30Fps},
};

// One device a row.
// clang-format off
inline constexpr Device kMainCamera{L"ZAV Test Camera", {0x6211CD3B, 0x4BAB, 0x4F6B, {0x92, 0xA6, 0x50, 0xC0, 0x0F, 0xED, 0xB7, 0x9F}}, Fault::None, kMainFormats};
inline constexpr Device kInUseCamera{L"ZAV Test Camera In Use", {0xB97F11AD, 0x8044, 0x44DE, {0x92, 0xA6, 0x67, 0xED, 0x30, 0x43, 0x82, 0x72}}, Fault::InUse, kFaultFormats};
inline constexpr Device kNoSetFormatCamera{L"ZAV Test Camera No SetFormat", {0x8DD479CB, 0xF6A5, 0x4AD2, {0x83, 0xEA, 0x36, 0x70, 0xC3, 0x98, 0x68, 0x54}}, Fault::NoSetFormat, kFaultFormats};
inline constexpr Device kNoConnectCamera{L"ZAV Test Camera No Connect", {0x044C7E42, 0x0241, 0x4E3F, {0xB1, 0x09, 0xE7, 0x04, 0x0E, 0xC0, 0x57, 0xD6}}, Fault::NoConnect, kFaultFormats};
inline constexpr Device kSilentCamera{L"ZAV Test Camera Silent", {0xE7C80D6C, 0xDEE4, 0x4E9D, {0x8E, 0x3F, 0xCB, 0x62, 0xD5, 0xD9, 0xD2, 0x74}}, Fault::Silent, kFaultFormats};
inline constexpr Device kShortFramesCamera{L"ZAV Test Camera Short Frames", {0x838FDB7E, 0xA88C, 0x440B, {0x8F, 0x98, 0xA2, 0xBD, 0x1A, 0xB8, 0x5D, 0xBB}}, Fault::ShortFrames, kFaultFormats};
inline constexpr Device kLostCamera{L"ZAV Test Camera Unplugged", {0x5B0D2F61, 0x3C1E, 0x4A57, {0x9E, 0x2B, 0x71, 0x4D, 0xC8, 0x06, 0xA3, 0x19}}, Fault::Lost, kFaultFormats};

inline constexpr Device kMjpegNoTablesCamera{L"ZAV Test Camera MJPEG AVI1", {0x9C41E0B7, 0x52D8, 0x4E6A, {0xB3, 0x1F, 0x6D, 0x27, 0xA0, 0x95, 0xC4, 0x18}}, Fault::None, kMjpegFormats, JpegTables::Left};
inline constexpr Device kMjpegCorruptCamera{L"ZAV Test Camera MJPEG Corrupt", {0x4E7B2A90, 0xC1F3, 0x4D85, {0x9A, 0x64, 0x18, 0xE2, 0x5B, 0x07, 0xD3, 0x6C}}, Fault::CorruptJpeg, kMjpegFormats};

// Names outside ASCII, as cameras of other languages have them: one that the
// Western ANSI code page can spell, one it cannot.
inline constexpr Device kAccentedCamera{L"ZAV Test Cam\u00E9ra int\u00E9gr\u00E9e", {0x2F6E8A14, 0x7B3D, 0x4C92, {0xA1, 0x5E, 0x0C, 0x83, 0xD4, 0x27, 0x6B, 0xF0}}, Fault::None, kFaultFormats};
inline constexpr Device kJapaneseCamera{L"ZAV Test \u30AB\u30E1\u30E9", {0x3A91C5D2, 0x16E4, 0x4F0B, {0x8C, 0x77, 0xB2, 0x09, 0x5A, 0xE1, 0x3D, 0x64}}, Fault::None, kFaultFormats};
// Every kind of JPEG and every webcam habit in turn (test_jpeg.h), and
// full-range grey bands for the levels.
inline constexpr Device kMjpegKindsCamera{L"ZAV Test Camera MJPEG Kinds", {0x71C3A9E2, 0x5D04, 0x4B8F, {0xA6, 0x3E, 0x92, 0x1B, 0xC7, 0x58, 0x0D, 0xF4}}, Fault::None, kMjpegFormats, JpegTables::Included, TestJpegStream::EveryKind};
inline constexpr Device kMjpegGreyBandsCamera{L"ZAV Test Camera MJPEG Grey Bands", {0x0B9E47D5, 0xE2A1, 0x4C63, {0x8F, 0x17, 0x5A, 0xD0, 0x3C, 0x96, 0xB2, 0x4E}}, Fault::None, kMjpegFormats, JpegTables::Included, TestJpegStream::GreyBands};
// clang-format on

// Every device, in the order DllRegisterServer registers them.
inline constexpr const Device* kDevices[] = {
    &kMainCamera,         &kInUseCamera,      &kNoSetFormatCamera,    &kNoConnectCamera, &kSilentCamera,
    &kShortFramesCamera,  &kLostCamera,       &kAccentedCamera,       &kJapaneseCamera,  &kMjpegNoTablesCamera,
    &kMjpegCorruptCamera, &kMjpegKindsCamera, &kMjpegGreyBandsCamera,
};

#ifdef _WIN32
inline GUID to_guid(const Guid& id) {
    GUID guid{};
    guid.Data1 = id.data1;
    guid.Data2 = id.data2;
    guid.Data3 = id.data3;
    for (int i = 0; i < 8; ++i) guid.Data4[i] = id.data4[i];
    return guid;
}
#endif

}  // namespace test_camera
