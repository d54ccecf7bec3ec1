// The module's exports, its class factory and the filter's COM face, loaded
// with LoadLibrary as COM does. Filters are made without registration.
#include <windows.h>
#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include "common/win/com_util.h"
#include "frame_queue/frame_queue.h"
#include "tests/dshow/test_sink.h"
#include "tests/virtualcam/camera_module.h"

namespace {

class ModuleObjects : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(module_.load()) << "cannot load the module or one of its exports";
    }
    void TearDown() override {
        // Every object of a test is released by now: the module may go.
        if (module_.library != nullptr) {
            EXPECT_EQ(module_.can_unload_now(), S_OK);
        }
        module_.unload();
        CoUninitialize();
    }

    ComPtr<IClassFactory> factory(const CLSID& clsid) {
        ComPtr<IClassFactory> result;
        module_.get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(result.GetAddressOf()));
        return result;
    }

    CameraModule module_;
};

// Stands for an outer object; the factory must refuse it without calling it.
IUnknown* const fake_outer = reinterpret_cast<IUnknown*>(static_cast<std::uintptr_t>(0x1000));

TEST_F(ModuleObjects, EveryEntryPointAnswersAsDocumented) {
    const CLSID unknown_clsid = camera_clsid(0x7C);
    ComPtr<IClassFactory> camera1 = factory(camera1_clsid);
    ASSERT_TRUE(camera1);
    // A factory for a class the module does not serve can only be reached by
    // asking the factory of another class, so CreateInstance always knows
    // its instance: the class check there is covered by the exports'.
    const struct {
        const char* call;
        std::function<HRESULT(void** out)> invoke;  // out may be ignored (null-out rows)
        HRESULT expected;
        ULONG count_after_release = 0;  // of the object handed out, when one is
    } cases[] = {
        {"GetClassObject(camera 0, IClassFactory)",
         [&](void** out) { return module_.get_class_object(camera0_clsid, IID_IClassFactory, out); }, S_OK},
        {"GetClassObject(camera 1, IUnknown)",
         [&](void** out) { return module_.get_class_object(camera1_clsid, IID_IUnknown, out); }, S_OK},
        {"GetClassObject(camera 0, IPersist)",
         [&](void** out) { return module_.get_class_object(camera0_clsid, IID_IPersist, out); }, E_NOINTERFACE},
        {"GetClassObject(unknown class, IClassFactory)",
         [&](void** out) { return module_.get_class_object(unknown_clsid, IID_IClassFactory, out); }, E_INVALIDARG},
        {"GetClassObject(unknown class, IPersist): the IID is tested first",
         [&](void** out) { return module_.get_class_object(unknown_clsid, IID_IPersist, out); }, E_NOINTERFACE},
        {"GetClassObject(camera 0, null out)",
         [&](void**) { return module_.get_class_object(camera0_clsid, IID_IClassFactory, nullptr); }, E_POINTER},
        {"factory QueryInterface(IUnknown)", [&](void** out) { return camera1->QueryInterface(IID_IUnknown, out); },
         S_OK, 1},
        {"factory QueryInterface(IClassFactory)",
         [&](void** out) { return camera1->QueryInterface(IID_IClassFactory, out); }, S_OK, 1},
        {"factory QueryInterface(IBaseFilter)",
         [&](void** out) { return camera1->QueryInterface(IID_IBaseFilter, out); }, E_NOINTERFACE},
        {"factory QueryInterface(null out)", [&](void**) { return camera1->QueryInterface(IID_IUnknown, nullptr); },
         E_POINTER},
        {"CreateInstance(IBaseFilter)",
         [&](void** out) { return camera1->CreateInstance(nullptr, IID_IBaseFilter, out); }, S_OK},
        {"CreateInstance(IUnknown)", [&](void** out) { return camera1->CreateInstance(nullptr, IID_IUnknown, out); },
         S_OK},
        {"CreateInstance(aggregated)",
         [&](void** out) { return camera1->CreateInstance(fake_outer, IID_IUnknown, out); }, E_NOINTERFACE},
        {"CreateInstance(IMediaFilter), which the filter has",
         [&](void** out) { return camera1->CreateInstance(nullptr, IID_IMediaFilter, out); }, E_NOINTERFACE},
        {"CreateInstance(IClassFactory)",
         [&](void** out) { return camera1->CreateInstance(nullptr, IID_IClassFactory, out); }, E_NOINTERFACE},
        {"CreateInstance(null out)", [&](void**) { return camera1->CreateInstance(nullptr, IID_IBaseFilter, nullptr); },
         E_POINTER},
        {"LockServer(TRUE)", [&](void**) { return camera1->LockServer(TRUE); }, S_OK},
        {"LockServer(FALSE)", [&](void**) { return camera1->LockServer(FALSE); }, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        void* out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xBAD));
        EXPECT_EQ(c.invoke(&out), c.expected);
        if (c.expected == S_OK && out != reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xBAD))) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), c.count_after_release);
        } else if (c.expected != S_OK && c.expected != E_POINTER) {
            EXPECT_EQ(out, nullptr) << "a refused call leaves the out pointer null";
        }
    }
}

TEST_F(ModuleObjects, ModuleStaysLoadedWhileAFilterLivesOrALockIsHeld) {
    ComPtr<IClassFactory> camera0 = factory(camera0_clsid);
    ASSERT_TRUE(camera0);
    EXPECT_EQ(module_.can_unload_now(), S_OK) << "a factory alone does not hold the module";

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(camera0->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf())), S_OK);
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);
    EXPECT_EQ(filter.Detach()->Release(), 0u);
    EXPECT_EQ(module_.can_unload_now(), S_OK);

    camera0->LockServer(TRUE);
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);
    camera0->LockServer(FALSE);
    EXPECT_EQ(module_.can_unload_now(), S_OK);
    EXPECT_EQ(camera0.Detach()->Release(), 0u);
}

// A graph stops its filters before it lets go of them; a client that holds
// the filter itself may not. The last Release must stop the filter first:
// only stopping (decommitting) ends a frame thread's wait for a free sample
// that the downstream filter holds, and after it no thread of the module is
// left delivering.
TEST_F(ModuleObjects, ReleasingARunningFilterStopsItFirst) {
    using namespace std::chrono_literals;
    ComPtr<IBaseFilter> filter = module_.create_camera(0);
    ASSERT_TRUE(filter);
    ComPtr<IPin> pin = output_pin(filter.Get());
    test_sink::SinkOptions options;
    options.hold_samples = true;
    ComPtr<test_sink::TestSink> sink = test_sink::TestSink::Create(options);
    ASSERT_TRUE(sink);

    ULONG count = 99;
    const bool returned =
        test_sink::release_running_source(std::move(filter), std::move(pin), *sink.Get(), 10s, &count);
    if (!returned) {
        module_.library = nullptr;  // a thread is stuck inside it: never unload
        FAIL() << "the last Release of a running filter did not return";
    }
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(module_.can_unload_now(), S_OK);
    const std::size_t at_release = sink->SampleCount();
    std::this_thread::sleep_for(300ms);  // ten rounds at 30 frames per second
    EXPECT_EQ(sink->SampleCount(), at_release) << "a sample came after the last Release";
    EXPECT_EQ(sink.Reset(), 0u);
}

TEST_F(ModuleObjects, FilterAnswersTheInterfacesOfASourceFilterOnly) {
    ComPtr<IBaseFilter> filter = module_.create_camera(0);
    ASSERT_TRUE(filter);
    const struct {
        const char* name;
        IID iid;
        bool answered;
    } cases[] = {
        {"IUnknown", IID_IUnknown, true},
        {"IPersist", IID_IPersist, true},
        {"IMediaFilter", IID_IMediaFilter, true},
        {"IBaseFilter", IID_IBaseFilter, true},
        {"IAMFilterMiscFlags", IID_IAMFilterMiscFlags, true},
        {"IAMVideoControl", IID_IAMVideoControl, true},
        {"IClassFactory", IID_IClassFactory, false},
        {"IPin", IID_IPin, false},
        {"IAMStreamConfig (the pin's)", IID_IAMStreamConfig, false},
        {"IMemInputPin", IID_IMemInputPin, false},
        {"IFileSourceFilter", IID_IFileSourceFilter, false},
        {"IMediaSeeking", IID_IMediaSeeking, false},
    };
    ComPtr<IUnknown> identity;
    ASSERT_EQ(filter.As(&identity), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IUnknown* out = reinterpret_cast<IUnknown*>(static_cast<std::uintptr_t>(0xBAD));
        const HRESULT hr = filter->QueryInterface(c.iid, reinterpret_cast<void**>(&out));
        if (!c.answered) {
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ComPtr<IUnknown> same;
        EXPECT_EQ(out->QueryInterface(IID_PPV_ARGS(&same)), S_OK);
        EXPECT_EQ(same.Get(), identity.Get()) << "one COM identity";
        out->Release();
    }
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(filter.As(&flags), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));

    ComPtr<IPin> pin = output_pin(filter.Get());
    ASSERT_TRUE(pin);
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    ComPtr<IKsPropertySet> properties;
    ASSERT_EQ(pin.As(&properties), S_OK);
    GUID category{};
    DWORD returned = 0;
    EXPECT_EQ(
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
        S_OK);
    EXPECT_TRUE(IsEqualGUID(category, PIN_CATEGORY_CAPTURE));

    flags.Reset();
    properties.Reset();
    pin.Reset();
    identity.Reset();
    EXPECT_EQ(filter.Detach()->Release(), 0u);
}

TEST_F(ModuleObjects, EachInstanceHasItsClassAndName) {
    const struct {
        int instance;
        CLSID clsid;
        const wchar_t* name;
    } cases[] = {{0, camera0_clsid, L"ZAV Virtual Camera 0"}, {1, camera1_clsid, L"ZAV Virtual Camera 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        ComPtr<IBaseFilter> filter = module_.create_camera(c.instance);
        ASSERT_TRUE(filter);
        CLSID clsid{};
        EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, c.clsid));
        EXPECT_EQ(filter->GetClassID(nullptr), E_POINTER);
        FILTER_INFO info{};
        ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.achName), c.name);
        EXPECT_EQ(info.pGraph, nullptr);
        if (info.pGraph != nullptr) {
            info.pGraph->Release();
        }
        EXPECT_EQ(filter.Detach()->Release(), 0u);
    }
}

// Every entry of IAMStreamConfig's list as a client keeps it: the media
// type's format and the caps structure's bytes.
struct CapsEntry {
    DShow::VideoFormat format;
    std::vector<BYTE> caps;
    friend bool operator==(const CapsEntry&, const CapsEntry&) = default;
};

std::vector<CapsEntry> stream_caps(IPin* pin) {
    std::vector<CapsEntry> entries;
    ComPtr<IAMStreamConfig> config;
    int count = 0;
    int size = 0;
    if (FAILED(pin->QueryInterface(IID_PPV_ARGS(&config))) || FAILED(config->GetNumberOfCapabilities(&count, &size))) {
        return entries;
    }
    for (int i = 0; i < count; ++i) {
        CapsEntry entry;
        entry.caps.resize(static_cast<std::size_t>(size));
        AM_MEDIA_TYPE* type = nullptr;
        if (config->GetStreamCaps(i, &type, entry.caps.data()) != S_OK || type == nullptr) {
            return entries;
        }
        const DShow::TaskMemMediaType owned(type);
        if (!DShow::parse_video_media_type(*owned, &entry.format)) {
            return entries;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The pin's enumeration: what a connection that names no type tries, in
// order.
std::vector<DShow::VideoFormat> enumerated(IPin* pin) {
    std::vector<DShow::VideoFormat> formats;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types))) return formats;
    for (AM_MEDIA_TYPE* type = nullptr; types->Next(1, &type, nullptr) == S_OK; type = nullptr) {
        const DShow::TaskMemMediaType owned(type);
        DShow::VideoFormat format;
        if (!DShow::parse_video_media_type(*owned, &format)) break;
        formats.push_back(format);
    }
    return formats;
}

// The list of caps is the same on every object, whatever the queue of its
// instance holds: clients keep positions in it from one object to the next.
// A live forwarder's own size and rate is what a client that asks for
// nothing gets (GetFormat, the first enumerated type), reachable through the
// ranges of the list.
TEST_F(ModuleObjects, CapsListIsTheSameOnEveryObjectAndALiveForwarderIsThePreferredFormat) {
    using DShow::VideoFormat;
    const VideoFormat nv12_720p{PixelFormat::NV12, 1280, 720, 333'333};
    const VideoFormat nv12_480p{PixelFormat::NV12, 640, 480, 400'000};
    enum class Queue { None, Starting, Ready };
    const struct {
        const char* name;
        Queue queue;
        std::uint32_t width;
        std::uint32_t format;
        std::int64_t interval;
        VideoFormat preferred;
    } cases[] = {
        {"no queue", Queue::None, 640, 0, 0, nv12_720p},
        {"640x480 live", Queue::Ready, 640, 0, 400'000, nv12_480p},
        {"640x480 created, nothing written", Queue::Starting, 640, 0, 400'000, nv12_720p},
        {"live, format other than NV12", Queue::Ready, 640, 1, 400'000, nv12_720p},
        {"live, interval 0", Queue::Ready, 640, 0, 0, nv12_720p},
        {"live, width 0", Queue::Ready, 0, 0, 400'000, nv12_720p},
        {"live, odd width", Queue::Ready, 641, 0, 400'000, nv12_720p},
    };
    // The list: the default 1280x720 at 30 in each format, the sizes apps
    // commonly ask for, then one range entry per format whose own type is the
    // default. Each size starts and ends with a YUV format, RGB between.
    std::vector<VideoFormat> listed;
    for (const auto& [width, height] : {std::pair{1280, 720},
                                        {320, 240},
                                        {640, 360},
                                        {640, 480},
                                        {960, 540},
                                        {1280, 720},
                                        {1920, 1080},
                                        {1280, 720}}) {
        for (const PixelFormat format :
             {PixelFormat::NV12, PixelFormat::YUY2, PixelFormat::RGB24, PixelFormat::XRGB, PixelFormat::I420}) {
            listed.push_back(VideoFormat{format, width, height, 333'333});
        }
    }
    std::optional<std::vector<CapsEntry>> first_list;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameQueue* writer = nullptr;
        // Rows of at least 640 bytes, so that even a header width of 0 gets
        // a frame to publish.
        const std::uint32_t row = c.width > 640 ? c.width : 640;
        std::vector<std::uint8_t> frame(row * 480 * 3 / 2, 50);
        if (c.queue != Queue::None) {
            writer = frame_queue_create(c.width, 480, c.interval, static_cast<FrameQueueFormat>(c.format),
                                        row * 480 * 3 / 2, 0);
            ASSERT_NE(writer, nullptr) << "instance 0's queue is in use";
            if (c.queue == Queue::Ready) {
                frame_queue_write(writer, frame.data(), frame.data() + row * 480, row, row, 0);
            }
        }
        ComPtr<IBaseFilter> filter = module_.create_camera(0);
        ComPtr<IPin> pin = filter ? output_pin(filter.Get()) : nullptr;
        ASSERT_TRUE(pin);
        const std::vector<CapsEntry> list = stream_caps(pin.Get());
        ASSERT_FALSE(list.empty());
        if (!first_list) {
            first_list = list;
            std::vector<VideoFormat> formats;
            for (const CapsEntry& entry : list) formats.push_back(entry.format);
            EXPECT_EQ(formats, listed);
        }
        EXPECT_TRUE(list == *first_list) << "the caps list differs from an object made without a forwarder";
        VideoFormat current;
        ASSERT_TRUE(current_format(pin.Get(), &current));
        EXPECT_EQ(current, c.preferred);
        // The enumeration is the caps list entry for entry (apps mix the
        // positions of the two), behind the preferred format unless the
        // list starts with it.
        std::vector<VideoFormat> expected_types;
        if (c.preferred != list.front().format) expected_types.push_back(c.preferred);
        for (const CapsEntry& entry : list) expected_types.push_back(entry.format);
        EXPECT_EQ(enumerated(pin.Get()), expected_types);
        frame_queue_close(writer);
        pin.Reset();
        EXPECT_EQ(filter.Detach()->Release(), 0u);
    }
}

// Apps list rates through IAMVideoControl (a browser) and decide by its
// fastest rate whether to write one into SetFormat (a call engine): the
// fastest rate must be the fastest of the list, at every entry's own size.
TEST_F(ModuleObjects, FastestRateIsTheFastestOfEachEntrysRateList) {
    ComPtr<IBaseFilter> filter = module_.create_camera(0);
    ASSERT_TRUE(filter);
    ComPtr<IPin> pin = output_pin(filter.Get());
    ASSERT_TRUE(pin);
    ComPtr<IAMVideoControl> control;
    ASSERT_EQ(filter.As(&control), S_OK);
    const std::vector<CapsEntry> list = stream_caps(pin.Get());
    ASSERT_FALSE(list.empty());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DShow::VideoFormat& format = list[i].format;
        SCOPED_TRACE(testing::Message() << "entry " << i);
        const SIZE size{format.width, format.height};
        LONG count = 0;
        LONGLONG* raw = nullptr;
        ASSERT_EQ(control->GetFrameRateList(pin.Get(), static_cast<LONG>(i), size, &count, &raw), S_OK);
        const DShow::ScopedCoMem<LONGLONG> intervals(raw);
        ASSERT_GT(count, 0);
        const LONGLONG fastest = *std::min_element(intervals.get(), intervals.get() + count);
        LONGLONG max_rate = 0;
        ASSERT_EQ(control->GetMaxAvailableFrameRate(pin.Get(), static_cast<LONG>(i), size, &max_rate), S_OK);
        EXPECT_EQ(max_rate, fastest);
        EXPECT_EQ(fastest, 166'666) << "every entry takes up to 60 frames a second";
    }
    pin.Reset();
    control.Reset();
    EXPECT_EQ(filter.Detach()->Release(), 0u);
}

TEST_F(ModuleObjects, PinRefusesFormatsTheFilterCannotProduce) {
    using DShow::VideoFormat;
    ComPtr<IBaseFilter> filter = module_.create_camera(1);
    ASSERT_TRUE(filter);
    ComPtr<IPin> pin = output_pin(filter.Get());
    ASSERT_TRUE(pin);
    for (const ProducibleCase& c : kProducibleCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format.format) << " " << c.format.width << "x"
                                        << c.format.height);
        VideoFormat before;
        ASSERT_TRUE(current_format(pin.Get(), &before));
        expect_taken_or_refused(pin.Get(), c, set_pin_format(pin.Get(), c.format), before);
    }
    pin.Reset();
    EXPECT_EQ(filter.Detach()->Release(), 0u);
}

}  // namespace
