// What the apps above rely on, asked of "ZAV Virtual Camera 0" directly:
// the same caps list on every object whether a forwarder runs or not, a pin
// that is the format SetFormat gave it (also after the reconnection a
// Sample Grabber makes), and RGB outputs for RGB-only clients such as
// videoInput, which put a Sample Grabber behind the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "common/win/com_scope.h"
#include "common/win/grabber_graph.h"
#include "common/win/sample_grabber.h"
#include "tests/app_stacks/app_checks.h"
#include "tests/app_stacks/chromium_client.h"
#include "tests/step_deadline.h"
#include "tools/test_camera/test_camera_devices.h"

using Microsoft::WRL::ComPtr;
using test_steps::within_deadline;

namespace app_stacks {
namespace {

// One GetStreamCaps answer, kept whole for comparing position by position.
struct CapsEntry {
    DShow::MediaType type;
    // Raw bytes in the size the camera reports, compared as they are and never interpreted.
    std::vector<BYTE> caps;
};

// The type is compared field by field because it holds pointers, which differ between two objects
// even when the formats are equal. The format blocks are compared by content, and only once
// cbFormat is known to be equal, so memcmp stays within both; an empty block is skipped because
// its pointer may be null.
bool same(const CapsEntry& a, const CapsEntry& b) {
    const AM_MEDIA_TYPE& x = a.type.get();
    const AM_MEDIA_TYPE& y = b.type.get();
    return x.majortype == y.majortype && x.subtype == y.subtype && x.formattype == y.formattype &&
           x.bFixedSizeSamples == y.bFixedSizeSamples && x.bTemporalCompression == y.bTemporalCompression &&
           x.lSampleSize == y.lSampleSize && x.cbFormat == y.cbFormat &&
           (x.cbFormat == 0 || std::memcmp(x.pbFormat, y.pbFormat, x.cbFormat) == 0) && a.caps == b.caps;
}

// Serves failure messages only, so a type that cannot be parsed gives a text instead of failing
// the test a second time.
std::string describe(const CapsEntry& entry) {
    DShow::VideoFormat format;
    if (!DShow::parse_video_media_type(entry.type.get(), &format)) return "(unreadable)";
    return testing::PrintToString(format);
}

class AppStackCameraContract : public testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test touches COM
    // without it being initialised.
    void SetUp() override { ASSERT_TRUE(com_.initialised()); }

    // A new filter object of the camera, through the device enumerator.
    ComPtr<IBaseFilter> new_camera() {
        // The devices are listed anew on each call. If binding fails the search goes on, and null
        // comes back when no device of that name could be bound; callers assert on the result.
        for (const ChromiumDevice& device : chromium_list_devices()) {
            ComPtr<IBaseFilter> filter;
            if (device.name == kCamera0 &&
                SUCCEEDED(device.moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter)))) {
                return filter;
            }
        }
        return nullptr;
    }

    // A new filter object whose capture pin SetFormat made `wanted`, as an
    // app sets it before building its graph, with the type it was set with.
    struct SetCamera {
        ComPtr<IBaseFilter> camera;
        ComPtr<IPin> pin;
        ComPtr<IAMStreamConfig> config;
        DShow::MediaType type;
    };
    // Returns void because the ASSERT macros need it. A fatal failure leaves only this function,
    // so callers wrap the call in ASSERT_NO_FATAL_FAILURE; without that they would go on with a
    // half-filled `set`.
    void new_camera_set_to(const DShow::VideoFormat& wanted, SetCamera* set) {
        set->camera = new_camera();
        ASSERT_TRUE(set->camera);
        set->pin = capture_category_pin(set->camera.Get());
        ASSERT_TRUE(set->pin);
        ASSERT_HRESULT_SUCCEEDED(set->pin.As(&set->config));
        ASSERT_TRUE(
            DShow::build_video_media_type(wanted.format, wanted.width, wanted.height, wanted.interval, &set->type));
        // Asks for S_OK itself, so another success code fails here too.
        ASSERT_EQ(set->config->SetFormat(set->type.get()), S_OK);
    }

    static ComPtr<IAMStreamConfig> stream_config(IBaseFilter* camera) {
        ComPtr<IAMStreamConfig> config;
        const ComPtr<IPin> pin = capture_category_pin(camera);
        // `config` stays null when there is no pin or the pin lacks the interface; caps_list turns
        // that into an empty list.
        if (pin) pin.As(&config);
        return config;
    }

    static std::vector<CapsEntry> caps_list(IBaseFilter* camera) {
        std::vector<CapsEntry> list;
        const ComPtr<IAMStreamConfig> config = stream_config(camera);
        int count = 0;
        int size = 0;
        if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size))) return list;
        for (int i = 0; i < count; ++i) {
            CapsEntry entry;
            // GetStreamCaps writes its structure into this buffer, so it must have the size
            // GetNumberOfCapabilities gave before the call is made.
            entry.caps.resize(static_cast<std::size_t>(size));
            AM_MEDIA_TYPE* raw = nullptr;
            // Stops at the first position that fails, which leaves a shorter list. A position is
            // never skipped, so index i in the list is always the camera's position i.
            if (config->GetStreamCaps(i, &raw, entry.caps.data()) != S_OK || raw == nullptr) break;
            // The camera allocates each type for the caller to free; the scoped owner does that at
            // the end of every pass, once the entry has been filled.
            const DShow::TaskMemMediaType type(raw);
            entry.type.Assign(*type);
            list.push_back(std::move(entry));
        }
        return list;
    }

    // As a fixture member it is destroyed after the test body's locals, so the COM pointers held
    // there are released while COM is still initialised.
    ComScope com_{ComScope::Apartment::MultiThreaded};
};

class CapsWithAForwarder : public AppStackCameraContract, public testing::WithParamInterface<std::size_t> {};

// An app lists the caps on one object and opens a position on another; a
// forwarder may have started in between.
TEST_P(CapsWithAForwarder, AreTheSamePositionByPosition) {
    const ComPtr<IBaseFilter> before_camera = new_camera();
    ASSERT_TRUE(before_camera);
    const std::vector<CapsEntry> before = caps_list(before_camera.Get());
    // Two empty lists would compare as equal, so the test needs at least one entry to mean
    // something.
    ASSERT_FALSE(before.empty());

    ForwarderRun forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(GetParam(), error)) << error;
    // Created only after the forwarder has started, while the first object is still alive: this
    // one has the chance to see the forwarder from its beginning.
    const ComPtr<IBaseFilter> after_camera = new_camera();
    ASSERT_TRUE(after_camera);
    const std::vector<CapsEntry> after = caps_list(after_camera.Get());

    // A difference in length does not end the test. The loop below still compares the common part
    // and names the first position that differs.
    EXPECT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        ASSERT_TRUE(same(before[i], after[i])) << "position " << i << ": " << describe(before[i])
                                               << " without a forwarder, " << describe(after[i]) << " with one";
    }
}

INSTANTIATE_TEST_SUITE_P(AppStack, CapsWithAForwarder, testing::Values(test_camera::kYuy2Hd, test_camera::kYuy2Small),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The size comes from the profile and goes into the test's name,
                             // since GoogleTest needs a distinct name for each value.
                             const Size size = profile_size(info.param);
                             return "Yuy2_" + std::to_string(size.width) + "x" + std::to_string(size.height);
                         });

// Gives names such as NV12_1280x720, with XRGB shown as RGB32. The interval is left out, so two
// cases of one suite that differ only in rate would get the same name, which GoogleTest does not
// allow.
std::string format_case_name(const testing::TestParamInfo<DShow::VideoFormat>& info) {
    const PixelFormat format = info.param.format;
    const char* name = format == PixelFormat::I420    ? "I420"
                       : format == PixelFormat::YUY2  ? "YUY2"
                       : format == PixelFormat::NV12  ? "NV12"
                       : format == PixelFormat::RGB24 ? "RGB24"
                       : format == PixelFormat::XRGB  ? "RGB32"
                                                      : "Other";
    return std::string(name) + "_" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class SetFormat : public AppStackCameraContract, public testing::WithParamInterface<DShow::VideoFormat> {};

// After SetFormat the pin is that format, to every question an app or a
// graph asks before connecting.
TEST_P(SetFormat, MakesThePinThatFormat) {
    const DShow::VideoFormat wanted = GetParam();
    SetCamera set;
    ASSERT_NO_FATAL_FAILURE(new_camera_set_to(wanted, &set));

    AM_MEDIA_TYPE* raw = nullptr;
    ASSERT_EQ(set.config->GetFormat(&raw), S_OK);
    const DShow::TaskMemMediaType current(raw);
    DShow::VideoFormat got;
    ASSERT_TRUE(DShow::parse_video_media_type(*current, &got));
    EXPECT_EQ(got, wanted) << "GetFormat";

    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(set.pin->EnumMediaTypes(&types), S_OK);
    std::vector<DShow::VideoFormat> offered;
    // `next` goes back to null before each call, and each type is freed by its owner within the
    // pass. S_FALSE at the end of the list ends the loop.
    for (AM_MEDIA_TYPE* next = nullptr; types->Next(1, &next, nullptr) == S_OK; next = nullptr) {
        const DShow::TaskMemMediaType owned(next);
        DShow::VideoFormat format;
        if (DShow::parse_video_media_type(*owned, &format)) offered.push_back(format);
    }
    // Comparing whole lists also catches the set format being offered twice.
    EXPECT_EQ(offered, std::vector<DShow::VideoFormat>{wanted}) << "EnumMediaTypes offers the set format alone";

    EXPECT_EQ(set.pin->QueryAccept(set.type.get()), S_OK);
    // Each alternative departs from the set format in one respect. For I420 640x480 they are I420
    // 1280x720 and YUY2 640x480; for YUY2 the other format is I420, so it never equals the wanted
    // one.
    const PixelFormat other_format = wanted.format == PixelFormat::YUY2 ? PixelFormat::I420 : PixelFormat::YUY2;
    const DShow::VideoFormat others[] = {
        {wanted.format, wanted.width == 1280 ? 640 : 1280, wanted.height == 720 ? 480 : 720, wanted.interval},
        {other_format, wanted.width, wanted.height, wanted.interval},
    };
    for (const DShow::VideoFormat& other : others) {
        DShow::MediaType other_type;
        ASSERT_TRUE(
            DShow::build_video_media_type(other.format, other.width, other.height, other.interval, &other_type));
        // S_FALSE is asked for exactly, so an error code does not pass as a refusal.
        EXPECT_EQ(set.pin->QueryAccept(other_type.get()), S_FALSE)
            << "QueryAccept takes " << other.width << "x" << other.height << " after SetFormat to another";
    }
}

// Intervals are in units of 100 ns: 333'333 is about 30 frames a second, 666'666 about 15, so a
// rate other than the common one is covered too.
INSTANTIATE_TEST_SUITE_P(AppStack, SetFormat,
                         testing::Values(DShow::VideoFormat{PixelFormat::I420, 640, 480, 333'333},
                                         DShow::VideoFormat{PixelFormat::YUY2, 320, 240, 333'333},
                                         DShow::VideoFormat{PixelFormat::NV12, 1280, 720, 666'666},
                                         DShow::VideoFormat{PixelFormat::RGB24, 640, 480, 333'333}),
                         format_case_name);

// What a Sample Grabber hands on, seen on the camera's thread.
class GrabberLog final : public StackSampleGrabberCallback {
public:
    // The format is fixed for the log's life, so the streaming thread can read it without the
    // lock. The log lives on the test's stack, which is why the tests take the callback off the
    // grabber before they end.
    explicit GrabberLog(DShow::VideoFormat format) : format_(format) {}

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        BYTE* data = nullptr;
        const long length = sample->GetActualDataLength();
        // A negative length is raised to 0 before the cast, which would otherwise make a huge size
        // of it. An empty or unreadable sample is noted as not grey, so all_grey fails on it.
        const bool grey = SUCCEEDED(sample->GetPointer(&data)) &&
                          is_placeholder(format_, data, static_cast<std::size_t>(std::max(length, 0L)));
        {
            std::lock_guard lock(lock_);
            // Both lists grow under one lock, so the same index means the same sample in each.
            lengths_.push_back(length);
            greys_.push_back(grey);
        }
        arrived_.notify_all();
        return S_OK;
    }

    bool wait_for(std::size_t count) {
        std::unique_lock lock(lock_);
        return arrived_.wait_for(lock, kArrival, [&] { return lengths_.size() >= count; });
    }
    // A sample that is not grey after the first `after`.
    bool wait_for_picture(std::size_t after) {
        std::unique_lock lock(lock_);
        return arrived_.wait_for(lock, kArrival, [&] {
            // With `after` 12 the thirteenth sample is the first one looked at; until it comes the
            // range is empty and the wait goes on.
            return std::find(greys_.begin() + static_cast<std::ptrdiff_t>(std::min(after, greys_.size())), greys_.end(),
                             false) != greys_.end();
        });
    }
    std::size_t count() {
        std::lock_guard lock(lock_);
        return lengths_.size();
    }
    std::vector<long> lengths() {
        std::lock_guard lock(lock_);
        return lengths_;
    }
    bool all_grey() {
        std::lock_guard lock(lock_);
        // True for an empty log as well, so a test has to wait for samples before it asks.
        return std::all_of(greys_.begin(), greys_.end(), [](bool grey) { return grey; });
    }

private:
    const DShow::VideoFormat format_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<long> lengths_;
    std::vector<bool> greys_;
};

// The format the camera's pin is connected with; Unknown 0x0 when none.
DShow::VideoFormat connected_format(IPin* pin, bool* flipped) {
    // Unknown 0x0 equals no format a test wants, so a missing connection shows up as a mismatch.
    // `flipped` is not written in that case and keeps the caller's value.
    DShow::VideoFormat format{PixelFormat::Unknown, 0, 0, 0};
    AM_MEDIA_TYPE connection{};
    if (pin->ConnectionMediaType(&connection) != S_OK) return format;
    // Set back to Unknown because a failed parse may have left `format` partly written.
    if (!DShow::parse_video_media_type(connection, &format, flipped)) format = {PixelFormat::Unknown, 0, 0, 0};
    DShow::free_media_type_fields(connection);
    return format;
}

class AfterSetFormat : public AppStackCameraContract, public testing::WithParamInterface<DShow::VideoFormat> {};

// The grabber reconnects its input once its output is connected; the
// camera must come back with the set format, and deliver frames of it
// (RGB ones too, for clients that take nothing else).
TEST_P(AfterSetFormat, ASampleGrabberGraphStreamsTheSetFormat) {
    const DShow::VideoFormat wanted = GetParam();
    SetCamera set;
    ASSERT_NO_FATAL_FAILURE(new_camera_set_to(wanted, &set));

    GrabberLog log(wanted);
    GrabberGraph graph;
    ASSERT_EQ(build_grabber_graph(set.camera.Get(), &log, nullptr, &graph), S_OK);
    // Starts as the failing value, so the check below passes only if the parse really found a
    // bottom-up picture.
    bool flipped = true;
    // Read after the whole graph is built, when the grabber has already made its reconnection; any
    // earlier it would show only the first connection.
    const DShow::VideoFormat connected = connected_format(set.pin.Get(), &flipped);
    EXPECT_EQ(connected, wanted) << "the reconnection came back with another format";
    EXPECT_FALSE(flipped) << "a DIB is bottom-up: positive height";

    ASSERT_HRESULT_SUCCEEDED(within_deadline("Run", [&] { return graph.control->Run(); }));
    const bool arrived = log.wait_for(10);
    // The graph is stopped and the callback removed before the result is asserted. ASSERT_TRUE
    // returns from the test, and would otherwise leave the camera's thread calling a log that is
    // being destroyed.
    within_deadline("Stop", [&] { return graph.control->Stop(); });
    graph.grabber->SetCallback(nullptr, 0);
    ASSERT_TRUE(arrived) << "no samples";
    // The lengths must match exactly: 640 * 480 * 2 = 614400 bytes for YUY2, 640 * 480 * 3 =
    // 921600 for RGB24 and 320 * 240 * 4 = 307200 for XRGB.
    const long frame = static_cast<long>(pixel_format_frame_size(wanted.format, wanted.width, wanted.height));
    for (long length : log.lengths()) ASSERT_EQ(length, frame);
    // This test starts no forwarder, so the grey picture is what the camera has to show.
    EXPECT_TRUE(log.all_grey()) << "an idle camera shows grey";
}

INSTANTIATE_TEST_SUITE_P(AppStack, AfterSetFormat,
                         testing::Values(DShow::VideoFormat{PixelFormat::YUY2, 640, 480, 333'333},
                                         DShow::VideoFormat{PixelFormat::RGB24, 640, 480, 333'333},
                                         DShow::VideoFormat{PixelFormat::XRGB, 320, 240, 333'333}),
                         format_case_name);

// A videoInput-style graph (the grabber told the type it wants, a Null
// Renderer behind it) keeps its size too: the grabber would take a new one
// (QueryAccept S_OK), but what follows it (a Smart Tee, a renderer, an app's
// callback that counts on the connected size) would not.
TEST_F(AppStackCameraContract, ASampleGrabberKeepsItsSizeWhenAForwarderOfAnotherSizeStarts) {
    const DShow::VideoFormat wanted{PixelFormat::YUY2, 640, 480, 333'333};
    SetCamera set;
    ASSERT_NO_FATAL_FAILURE(new_camera_set_to(wanted, &set));
    // The grabber told the type, so that its reconnection has one answer.
    GrabberLog log(wanted);
    GraphClockHold clock;  // before the graph, so that it lets go last
    ComPtr<IGraphBuilder> graph;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    ComPtr<IBaseFilter> grabber_filter;
    ComPtr<IBaseFilter> renderer;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void**>(grabber_filter.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void**>(renderer.GetAddressOf())));
    ComPtr<ISampleGrabber> grabber;
    ASSERT_HRESULT_SUCCEEDED(
        grabber_filter->QueryInterface(kIidSampleGrabber, reinterpret_cast<void**>(grabber.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(grabber->SetMediaType(set.type.get()));
    // 0 selects SampleCB, the method the log implements; 1 would select BufferCB.
    ASSERT_HRESULT_SUCCEEDED(grabber->SetCallback(&log, 0));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(set.camera.Get(), L"camera"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(grabber_filter.Get(), L"grabber"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(renderer.Get(), L"renderer"));
    // ConnectDirect puts no other filter in between, so the lengths the log sees are those the
    // camera delivered. Both pins' filters have to be in the graph before this call.
    ASSERT_HRESULT_SUCCEEDED(
        graph->ConnectDirect(set.pin.Get(), first_pin(grabber_filter.Get(), PINDIR_INPUT).Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(first_pin(grabber_filter.Get(), PINDIR_OUTPUT).Get(),
                                                  first_pin(renderer.Get(), PINDIR_INPUT).Get(), nullptr));
    ComPtr<IMediaControl> control;
    ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
    ASSERT_HRESULT_SUCCEEDED(clock.hold(graph.Get()));
    bool flipped = false;
    // Checked only after the grabber's output is connected too, so that a reconnection of its
    // input is included.
    ASSERT_EQ(connected_format(set.pin.Get(), &flipped), wanted)
        << "the connection is not the set format to begin with";
    ASSERT_HRESULT_SUCCEEDED(within_deadline("Run", [&] { return control->Run(); }));
    ASSERT_TRUE(log.wait_for(10));
    // Taken before the forwarder starts, so wait_for_picture looks only at samples that came after
    // this point.
    const std::size_t before = log.count();

    ForwarderRun forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(test_camera::kYuy2Hd, error)) << error;
    const bool picture = log.wait_for_picture(before);
    // Ten samples more than had arrived by now: with 40 in the log it waits for 50. A change of
    // size shortly after the first forwarded picture is thereby caught as well.
    const bool more = log.wait_for(log.count() + 10);
    // Read while the graph still runs, so it is the connection the samples were delivered under.
    const DShow::VideoFormat connected = connected_format(set.pin.Get(), &flipped);
    within_deadline("Stop", [&] { return control->Stop(); });
    grabber->SetCallback(nullptr, 0);
    EXPECT_TRUE(picture) << "the forwarded picture never came";
    // Asserted only now, with the graph stopped and the callback removed, because a failure
    // returns from the test.
    ASSERT_TRUE(more);
    EXPECT_EQ(connected, wanted) << "the camera changed the connection";
    // 614400 bytes for YUY2 640x480. A frame passed on at the forwarder's 1280x720 would have
    // 1843200.
    const long frame = static_cast<long>(pixel_format_frame_size(wanted.format, wanted.width, wanted.height));
    const std::vector<long> lengths = log.lengths();
    // GoogleTest evaluates the message only on failure. Then at least one length differs, so
    // find_if has an element to point to.
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), frame), static_cast<std::ptrdiff_t>(lengths.size()))
        << "samples of another size than the connection's " << frame << " bytes, e.g. "
        << *std::find_if(lengths.begin(), lengths.end(), [&](long l) { return l != frame; });
    within_deadline("release the graph", [&] {
        // `control` is an interface of the same graph object, so both pointers have to go before
        // the graph can. The clock hold is let go after them.
        control.Reset();
        graph.Reset();
        clock.reset();
        return S_OK;
    });
}

// Apps pick an entry of a size by position: the first (a capture dialog's
// default, videoInput), or the last that matches size and rate exactly (a
// call engine, whatever type it asked for, and it takes no NV12). Both must
// land on YUV; RGB24 and RGB32 are offered between, bottom-up.
TEST_F(AppStackCameraContract, EachSizeStartsAndEndsWithYuvAndOffersBottomUpRgbBetween) {
    const ComPtr<IBaseFilter> camera = new_camera();
    ASSERT_TRUE(camera);
    const std::vector<CapsEntry> list = caps_list(camera.Get());
    ASSERT_FALSE(list.empty());
    const auto is_rgb = [](PixelFormat f) { return f == PixelFormat::RGB24 || f == PixelFormat::XRGB; };
    std::vector<DShow::VideoFormat> formats;
    bool rgb24 = false;
    bool rgb32 = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        DShow::VideoFormat format;
        // Starts as true so that an RGB entry passes only when the parse reports it bottom-up.
        bool flipped = true;
        ASSERT_TRUE(DShow::parse_video_media_type(list[i].type.get(), &format, &flipped)) << "position " << i;
        // Kept in list order, since the checks below are about position.
        formats.push_back(format);
        rgb24 |= format.format == PixelFormat::RGB24;
        rgb32 |= format.format == PixelFormat::XRGB;
        if (is_rgb(format.format)) {
            EXPECT_FALSE(flipped) << "position " << i << " is a top-down DIB";
        }
    }
    // Without these two, a list with no RGB at all would pass the bottom-up check unexamined.
    EXPECT_TRUE(rgb24) << "no RGB24 entry";
    EXPECT_TRUE(rgb32) << "no RGB32 entry";
    for (const DShow::VideoFormat& format : formats) {
        // The interval belongs to the key, so one size at two rates makes two groups, each with
        // its own first and last entry.
        const auto same_size = [&](const DShow::VideoFormat& f) {
            return f.width == format.width && f.height == format.height && f.interval == format.interval;
        };
        // Both searches always find something, because `format` itself matches, so the results can
        // be dereferenced. In a group I420, RGB24, RGB32, YUY2 the first is I420 and the last,
        // found from the back, is YUY2.
        const DShow::VideoFormat& first = *std::find_if(formats.begin(), formats.end(), same_size);
        const DShow::VideoFormat& last = *std::find_if(formats.rbegin(), formats.rend(), same_size);
        EXPECT_FALSE(is_rgb(first.format)) << "a first-match app gets " << testing::PrintToString(first);
        // Stricter than the check on the first entry: NV12 may open a group but not close it.
        EXPECT_TRUE(last.format == PixelFormat::I420 || last.format == PixelFormat::YUY2)
            << "a last-match app gets " << testing::PrintToString(last);
    }
}

}  // namespace
}  // namespace app_stacks
