// A renderer that hands out a sample carrying the connected picture in a
// wider surface (biWidth past the width, as a video card's pitch): from that
// sample on, every row lands at the surface's stride, in every format.
#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dshow/media_type.h"
#include "tests/dshow/test_sink.h"
#include "tests/virtualcam/camera_graph.h"
#include "tests/virtualcam/test_pattern.h"
#include "virtualcam/produced_formats.h"

namespace {

using DShow::VideoFormat;
using Microsoft::WRL::ComPtr;

// The surface is 64 pixels wider than the picture, so a row written at the packed stride lands
// visibly off from row 1 on. All widths and heights are even, which the halved chroma planes need.
constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
constexpr std::int32_t kSurfaceWidth = 704;
// Index of the first sample that carries the surface type; samples 0 to 2 stay packed.
constexpr std::size_t kSurfaceFrom = 3;

// Where the rows of each plane are, packed and in the surface.
struct Plane {
    // Offsets and strides are in bytes. row_bytes is the picture's part of a row; whatever the
    // surface stride has beyond it is padding.
    std::size_t packed_offset;
    std::size_t packed_row;
    std::size_t surface_offset;
    std::size_t surface_row;
    std::size_t rows;
    std::size_t row_bytes;
};

// Height is the same in both layouts, so only strides and the plane offsets derived from them
// differ. For NV12 the chroma starts at 640 * 480 = 307200 packed, but at 704 * 480 = 337920 in
// the surface.
std::vector<Plane> planes_of(PixelFormat format) {
    const std::size_t w = kWidth;
    const std::size_t h = kHeight;
    const std::size_t s = kSurfaceWidth;
    switch (format) {
    case PixelFormat::NV12: return {{0, w, 0, s, h, w}, {w * h, w, s * h, s, h / 2, w}};
    case PixelFormat::I420:
        // Each chroma plane has half the stride and half the rows, a quarter of the luma size, so
        // the third plane starts that much after the second.
        return {{0, w, 0, s, h, w},
                {w * h, w / 2, s * h, s / 2, h / 2, w / 2},
                {w * h + w * h / 4, w / 2, s * h + s * h / 4, s / 2, h / 2, w / 2}};
    case PixelFormat::YUY2: return {{0, 2 * w, 0, 2 * s, h, 2 * w}};
    // Both strides, 1920 and 2112 bytes, are already multiples of 4, so DIB row alignment adds no
    // padding.
    case PixelFormat::RGB24: return {{0, 3 * w, 0, 3 * s, h, 3 * w}};
    default: return {{0, 4 * w, 0, 4 * s, h, 4 * w}};
    }
}

// The furthest plane end, with the last row's padding counted: NV12 gives 337920 + 704 * 240 =
// 506880 bytes, against 460800 packed.
std::size_t surface_size(PixelFormat format) {
    std::size_t size = 0;
    for (const Plane& p : planes_of(format)) size = std::max(size, p.surface_offset + p.surface_row * p.rows);
    return size;
}

using WiderSurfaceTest = ModuleTest;

TEST_F(WiderSurfaceTest, SamplesFollowTheSurfaceTheRendererAsksForOnASample) {
    const std::vector<std::uint8_t> pattern = make_test_pattern(kWidth, kHeight, 31);
    // Uses the same seed as the pattern above, and the picture never changes, so a sample can be
    // compared without knowing which written frame it came from.
    TestWriter writer(0, kWidth, kHeight, 333'333, 20'000, 0, 31);
    ASSERT_TRUE(writer.ready());
    for (const PixelFormat format :
         {PixelFormat::NV12, PixelFormat::I420, PixelFormat::YUY2, PixelFormat::RGB24, PixelFormat::XRGB}) {
        SCOPED_TRACE(static_cast<int>(format));
        const VideoFormat connected{format, kWidth, kHeight, 333'333};
        DShow::MediaType surface;
        ASSERT_TRUE(DShow::build_video_media_type(format, kWidth, kHeight, 333'333, &surface));
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(surface.get()->pbFormat);
        // Only the stride grows; biHeight keeps the picture's height. biSizeImage has to follow,
        // since the type was built for the packed size.
        info->bmiHeader.biWidth = kSurfaceWidth;
        info->bmiHeader.biSizeImage = static_cast<DWORD>(surface_size(format));

        test_sink::SinkOptions options;
        options.offer_allocator = true;
        options.has_requirements = true;
        options.requirements.cBuffers = 3;
        // Sized for the surface from the start, because the buffers are agreed on at connection,
        // before the wider type first appears.
        options.requirements.cbBuffer = static_cast<long>(surface_size(format));
        options.requirements.cbAlign = 1;
        options.surface_type = surface;
        options.surface_from = kSurfaceFrom;
        options.keep_bytes_of = 12;
        ComPtr<test_sink::TestSink> sink = test_sink::TestSink::Create(options);
        ComPtr<IBaseFilter> camera = module_.create_camera(0);
        ASSERT_TRUE(camera);
        ComPtr<IPin> pin = output_pin(camera.Get());
        ASSERT_EQ(set_pin_format(pin.Get(), connected), S_OK);
        ComPtr<IFilterGraph2> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph.As(&control), S_OK);
        ASSERT_EQ(graph->AddFilter(camera.Get(), L"camera"), S_OK);
        ASSERT_EQ(graph->AddFilter(sink.Get(), L"sink"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr), S_OK);

        // The same picture in a wider surface is a type the pin takes from
        // its downstream; another picture is not.
        EXPECT_EQ(pin->QueryAccept(surface.get()), S_OK);
        DShow::MediaType other;
        ASSERT_TRUE(DShow::build_video_media_type(format, kWidth, kHeight + 2, 333'333, &other));
        EXPECT_EQ(pin->QueryAccept(other.get()), S_FALSE);

        // Run may return S_FALSE while the graph is still changing state, so success is tested
        // rather than S_OK.
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // Three packed samples and nine in the surface.
        ASSERT_TRUE(sink->WaitForSamples(12, std::chrono::seconds(15)));
        control->Stop();

        // Source and target sizes are equal, so this only repacks the pattern into the format,
        // without padding.
        const std::vector<std::uint8_t> expected =
            expected_from_pattern(pattern, kWidth, kHeight, scaler_target_for(format), kWidth, kHeight);
        const std::vector<test_sink::ReceivedSample> samples = sink->Samples();
        for (std::size_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(testing::Message() << "sample " << i);
            const test_sink::ReceivedSample& sample = samples[i];
            ASSERT_TRUE(sample.accepted);
            if (i < kSurfaceFrom) {
                EXPECT_EQ(static_cast<std::size_t>(sample.length), expected.size());
                EXPECT_TRUE(sample.bytes == expected);
                continue;
            }
            ASSERT_EQ(static_cast<std::size_t>(sample.length), surface_size(format));
            // Guards the raw pointer reads below, which reach up to the end of the surface.
            ASSERT_GE(sample.bytes.size(), surface_size(format));
            for (const Plane& p : planes_of(format)) {
                for (std::size_t row = 0; row < p.rows; ++row) {
                    const std::uint8_t* got = sample.bytes.data() + p.surface_offset + row * p.surface_row;
                    const std::uint8_t* want = expected.data() + p.packed_offset + row * p.packed_row;
                    // Padding is left out of the comparison, as its content is not specified here.
                    // In NV12, luma row 1 is read at byte 704 and compared with packed byte 640.
                    ASSERT_TRUE(std::equal(want, want + p.row_bytes, got)) << "plane row " << row;
                }
            }
        }
        sink.Reset();
        pin.Reset();
        camera.Reset();
        graph.Reset();
        // The control interface belongs to the same graph object, so the graph and its references
        // to the filters go only with this last release, before the next format builds its own.
        control.Reset();
    }
}

}  // namespace
