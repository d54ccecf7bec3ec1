// The COM face of a source filter on the kit's base, seen through the test
// camera: interfaces, identity and reference counts, enumerators, stream
// caps and SetFormat, the pin category, pin and filter information, state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/dshow/camera_loader.h"

namespace {

using Microsoft::WRL::ComPtr;
using test_support::capture_pin;
using test_support::create_camera;
using test_support::stream_config;
using test_support::video_type;

// Gives each test a fresh main camera with its capture pin and stream configuration. The order of
// the members matters, since they are destroyed from last to first: the three COM pointers let go,
// then unload_check_ asks the module whether anything is left, and com_ closes COM at the very
// end. A COM pointer declared above unload_check_ would still be held when the check runs and
// would fail it.
class FilterComTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use the three pointers
    // without checking them again.
    void SetUp() override {
        filter_ = create_camera(test_camera::kMainCamera);
        ASSERT_TRUE(filter_) << "zav-test-camera.dll did not give a filter";
        pin_ = capture_pin(filter_.Get());
        ASSERT_TRUE(pin_);
        config_ = stream_config(filter_.Get());
        ASSERT_TRUE(config_);
    }

    ComScope com_{ComScope::Apartment::MultiThreaded};
    // Every object the test made is gone again.
    test_support::CameraModuleUnloadCheck unload_check_;
    ComPtr<IBaseFilter> filter_;
    ComPtr<IPin> pin_;
    ComPtr<IAMStreamConfig> config_;
};

// One interface and which of the two objects must answer for it.
struct InterfaceCase {
    const char* name;
    IID iid;
    bool on_filter;
    bool on_pin;
};

// The split between the sides is part of what is tested: IAMVideoControl belongs to the filter,
// IAMDroppedFrames to the pin. Rows with false twice are interfaces that neither object may claim.
const InterfaceCase kInterfaces[] = {
    {"IUnknown", IID_IUnknown, true, true},
    {"IPersist", IID_IPersist, true, false},
    {"IMediaFilter", IID_IMediaFilter, true, false},
    {"IBaseFilter", IID_IBaseFilter, true, false},
    {"IAMFilterMiscFlags", IID_IAMFilterMiscFlags, true, false},
    {"IAMVideoControl", IID_IAMVideoControl, true, false},
    {"IAMDroppedFrames", IID_IAMDroppedFrames, false, true},
    {"IPin", IID_IPin, false, true},
    {"IAMStreamConfig", IID_IAMStreamConfig, false, true},
    {"IKsPropertySet", IID_IKsPropertySet, false, true},
    {"IMemInputPin", IID_IMemInputPin, false, false},
    {"IEnumPins", IID_IEnumPins, false, false},
    {"IClassFactory", IID_IClassFactory, false, false},
    {"IQualityControl", IID_IQualityControl, false, false},
    {"IPersistPropertyBag", IID_IPersistPropertyBag, false, false},
};

// COM compares objects by their IUnknown pointer, so that pointer is taken once from each side and
// then compared with the one reached through each interface in the table.
TEST_F(FilterComTest, AnswersExactlyItsInterfacesWithOneIdentity) {
    ComPtr<IUnknown> filter_identity;
    ASSERT_EQ(filter_.As(&filter_identity), S_OK);
    ComPtr<IUnknown> pin_identity;
    ASSERT_EQ(pin_.As(&pin_identity), S_OK);
    // The pin shares the filter's reference count but is an object of its own, so the two
    // identities must differ.
    EXPECT_NE(filter_identity.Get(), pin_identity.Get());

    for (const InterfaceCase& c : kInterfaces) {
        SCOPED_TRACE(c.name);
        const struct {
            IUnknown* object;
            bool expected;
            IUnknown* identity;
        } sides[] = {{filter_.Get(), c.on_filter, filter_identity.Get()}, {pin_.Get(), c.on_pin, pin_identity.Get()}};
        for (const auto& side : sides) {
            // Starts as a non-null value so that a refusal has to write the null itself; with a
            // null start, a QueryInterface that left the pointer alone would pass unnoticed.
            void* out = reinterpret_cast<void*>(0x1);
            const HRESULT hr = side.object->QueryInterface(c.iid, &out);
            if (!side.expected) {
                EXPECT_EQ(hr, E_NOINTERFACE);
                EXPECT_EQ(out, nullptr);
                continue;
            }
            ASSERT_EQ(hr, S_OK);
            ASSERT_NE(out, nullptr);
            // The cast holds for any interface in the table, because each COM interface derives
            // from IUnknown.
            auto* answered = static_cast<IUnknown*>(out);
            // Every interface leads back to the same IUnknown.
            ComPtr<IUnknown> identity;
            ASSERT_EQ(answered->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
            EXPECT_EQ(identity.Get(), side.identity);
            // The raw pointer owns a reference that no ComPtr will release. Left out, it would
            // keep the camera alive and fail the unload check.
            answered->Release();
        }
    }
    // A missing output pointer is reported even for an interface that the object does have.
    EXPECT_EQ(filter_->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
    EXPECT_EQ(pin_->QueryInterface(IID_IPin, nullptr), E_POINTER);
}

// Filter, pin and flags interface all move one count. From 3, the two AddRef calls give 4 and 5,
// the ComPtr flags takes the sixth and its AddRef gives 7. The three releases then answer 6, 5 and
// 4, and those four belong to filter_, pin_, config_ and flags. A new member in the fixture that
// holds a reference would shift all these numbers.
TEST_F(FilterComTest, CountsAreRealAndThePinSharesTheFilters) {
    // The test holds the filter twice (filter_ and the pin's share) plus the
    // stream config's: three references.
    EXPECT_EQ(filter_->AddRef(), 4u);
    EXPECT_EQ(pin_->AddRef(), 5u);
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(filter_.As(&flags), S_OK);
    EXPECT_EQ(flags->AddRef(), 7u);
    EXPECT_EQ(flags->Release(), 6u);
    EXPECT_EQ(pin_->Release(), 5u);
    EXPECT_EQ(filter_->Release(), 4u);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
    // The same question that the fixture asks at its end, here with objects still alive: S_FALSE
    // shows that the module does count them.
    EXPECT_EQ(test_support::camera_module_can_unload(), S_FALSE);
}

// With a single pin, asking for two is the short read: S_FALSE, a count of 1 and a valid first
// element.
TEST_F(FilterComTest, PinEnumeratorWalksItsOnePin) {
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter_->EnumPins(&pins), S_OK);
    IPin* got[2] = {};
    ULONG fetched = 99;
    // Without a count the caller could not tell how many of the two it got. The refusal must not
    // move the position either, as the next call still finds the pin.
    EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
    ASSERT_EQ(pins->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], pin_.Get());
    // Next adds a reference to what it hands out, and the array is raw, so it is given back by
    // hand.
    got[0]->Release();
    EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);  // past the end
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(pins->Reset(), S_OK);
    ComPtr<IEnumPins> clone;
    ASSERT_EQ(pins->Clone(&clone), S_OK);
    // The original walks to its end after the clone was made; a clone that shared its position
    // would have nothing left to give below.
    EXPECT_EQ(pins->Skip(1), S_OK);
    EXPECT_EQ(pins->Skip(1), S_FALSE);
    EXPECT_EQ(pins->Next(1, got, nullptr), S_FALSE);
    // The clone kept the position it was made at.
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0], pin_.Get());
    got[0]->Release();
    // One pin was already read from the clone, so nothing is left to skip.
    EXPECT_EQ(clone->Skip(2), S_FALSE);
}

// The order counts as well as the content, because entry i of the enumerator is compared with
// entry i of the device's format list.
TEST_F(FilterComTest, MediaTypeEnumeratorGivesTheOfferedListInOrder) {
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin_->EnumMediaTypes(&types), S_OK);
    const auto& formats = test_camera::kMainCamera.formats;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(i);
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        ASSERT_EQ(types->Next(1, &next, &fetched), S_OK);
        ASSERT_EQ(fetched, 1u);
        // Takes over the block that Next allocated, so it is freed even when an assertion below
        // leaves the test early.
        const DShow::TaskMemMediaType owned(next);
        DShow::VideoFormat format;
        ASSERT_TRUE(DShow::parse_video_media_type(*owned, &format));
        // A range entry shows its smallest size.
        EXPECT_EQ(format, (DShow::VideoFormat{formats[i].format, formats[i].width, formats[i].height,
                                              formats[i].interval, formats[i].top_down}));
    }
    AM_MEDIA_TYPE* past[2] = {};
    // Starts at 7 so that the 0 expected below must have been written by the call.
    ULONG fetched = 7;
    EXPECT_EQ(types->Next(2, past, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(types->Reset(), S_OK);
    // Leaves exactly one entry unread. The clone is made there, and the original is then driven
    // past the end to show that the two positions are independent.
    EXPECT_EQ(types->Skip(static_cast<ULONG>(formats.size() - 1)), S_OK);
    ComPtr<IEnumMediaTypes> clone;
    ASSERT_EQ(types->Clone(&clone), S_OK);
    EXPECT_EQ(types->Skip(2), S_FALSE);
    // The clone is one before the end: two asked, one given.
    ASSERT_EQ(clone->Next(2, past, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    const DShow::TaskMemMediaType last(past[0]);
    DShow::VideoFormat format;
    ASSERT_TRUE(DShow::parse_video_media_type(*last, &format));
    EXPECT_EQ(format.format, formats.back().format);
    // Reading from the clone did not bring the original back from its end.
    EXPECT_EQ(types->Next(1, past, nullptr), S_FALSE);
}

// Walks the capabilities by index and compares both halves of each answer, the media type and the
// caps block, with the device's entry of the same index. The calls with bad arguments come after
// the loop.
TEST_F(FilterComTest, StreamCapsDescribeEveryEntry) {
    int count = 0;
    int size = 0;
    ASSERT_EQ(config_->GetNumberOfCapabilities(&count, &size), S_OK);
    const auto& formats = test_camera::kMainCamera.formats;
    // Fatal, because the loop below indexes the format list with numbers up to count.
    ASSERT_EQ(static_cast<std::size_t>(count), formats.size());
    // GetStreamCaps writes through a bare byte pointer with no length, so the size it reports has
    // to agree with the structure passed to it.
    ASSERT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const test_camera::Format& entry = formats[static_cast<std::size_t>(i)];
        AM_MEDIA_TYPE* raw = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(config_->GetStreamCaps(i, &raw, reinterpret_cast<BYTE*>(&caps)), S_OK);
        const DShow::TaskMemMediaType type(raw);
        DShow::VideoFormat format;
        ASSERT_TRUE(DShow::parse_video_media_type(*type, &format));
        EXPECT_EQ(format,
                  (DShow::VideoFormat{entry.format, entry.width, entry.height, entry.interval, entry.top_down}));
        EXPECT_TRUE(IsEqualGUID(caps.guid, FORMAT_VideoInfo));
        // An entry that is no range has one size, which is then both the smallest and the largest.
        // The media type itself shows the smallest.
        const LONG max_width = entry.is_range() ? entry.max_width : entry.width;
        const LONG max_height = entry.is_range() ? entry.max_height : entry.height;
        EXPECT_EQ(caps.MinOutputSize.cx, entry.width);
        EXPECT_EQ(caps.MinOutputSize.cy, entry.height);
        EXPECT_EQ(caps.MaxOutputSize.cx, max_width);
        EXPECT_EQ(caps.MaxOutputSize.cy, max_height);
        EXPECT_EQ(caps.OutputGranularityX, entry.step_width);
        EXPECT_EQ(caps.OutputGranularityY, entry.step_height);
        // An entry has a single interval, so the shortest and the longest are the same, for ranges
        // too.
        EXPECT_EQ(caps.MinFrameInterval, entry.interval);
        EXPECT_EQ(caps.MaxFrameInterval, entry.interval);
        // The exact bit rates are left open; they only have to be positive and in order.
        EXPECT_GT(caps.MinBitsPerSecond, 0);
        EXPECT_GE(caps.MaxBitsPerSecond, caps.MinBitsPerSecond);
    }

    // Again a non-null start, to prove that the pointer is cleared. An index equal to count is the
    // normal end of a walk and gives S_FALSE, a success code, whereas a negative index is an
    // error.
    AM_MEDIA_TYPE* raw = reinterpret_cast<AM_MEDIA_TYPE*>(0x1);
    VIDEO_STREAM_CONFIG_CAPS caps{};
    EXPECT_EQ(config_->GetStreamCaps(count, &raw, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(config_->GetStreamCaps(-1, &raw, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
    EXPECT_EQ(config_->GetStreamCaps(0, nullptr, reinterpret_cast<BYTE*>(&caps)), E_POINTER);
    EXPECT_EQ(config_->GetStreamCaps(0, &raw, nullptr), E_POINTER);
    EXPECT_EQ(config_->GetNumberOfCapabilities(nullptr, &size), E_POINTER);
}

// Reads the format back through the public interface. If GetFormat does not answer S_OK the result
// stays Unknown with zeros, which then shows up as a mismatch in the caller's comparison.
DShow::VideoFormat current_format(IAMStreamConfig* config) {
    AM_MEDIA_TYPE* raw = nullptr;
    DShow::VideoFormat format{PixelFormat::Unknown, 0, 0, 0};
    if (config->GetFormat(&raw) == S_OK) {
        const DShow::TaskMemMediaType type(raw);
        DShow::parse_video_media_type(*type, &format);
    }
    return format;
}

// After each accepted type the format is read back, since S_OK alone would not show that the pin
// took it over. The cases run one after another on the same filter, so each also replaces the
// format set before it.
TEST_F(FilterComTest, SetFormatTakesWhatAnEntryCovers) {
    using test_camera::kMainFormats;
    // Fresh filter: the first entry is current.
    EXPECT_EQ(current_format(config_.Get()), (DShow::VideoFormat{PixelFormat::YUY2, 320, 240, 333333}));

    // The expected format is spelled out because it can differ from the request: an interval of 0
    // means that no rate was asked for, and the entry's own interval is filled in.
    const struct {
        const char* what;
        DShow::MediaType type;
        DShow::VideoFormat becomes;
    } cases[] = {
        {"an entry", video_type(kMainFormats[test_camera::kI420Hd]), {PixelFormat::I420, 1280, 720, 333333}},
        {"inside the range", video_type(PixelFormat::NV12, 480, 360, 333333), {PixelFormat::NV12, 480, 360, 333333}},
        {"no rate: the entry's",
         video_type(PixelFormat::UYVY, 1280, 720, 0),
         {PixelFormat::UYVY, 1280, 720, test_camera::kInterval15Fps}},
        {"a compressed entry",
         video_type(kMainFormats[test_camera::kMjpegHd]),
         {PixelFormat::MJPEG, 1280, 720, 333333}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the table is const and SetFormat takes a non-const pointer.
        DShow::MediaType type = c.type;
        ASSERT_EQ(config_->SetFormat(type.get()), S_OK);
        EXPECT_EQ(current_format(config_.Get()), c.becomes);
    }

    // A top-down VIDEOINFOHEADER2 of an offered format is as good.
    DShow::MediaType top_down = test_support::top_down_info2_type(PixelFormat::NV12, 320, 240, 333333);
    // The expected format below names no row direction: NV12 asked for top-down reads back as the
    // plain 320x240 entry.
    ASSERT_EQ(config_->SetFormat(top_down.get()), S_OK);
    EXPECT_EQ(current_format(config_.Get()), (DShow::VideoFormat{PixelFormat::NV12, 320, 240, 333333}));
}

// Refusals come in two kinds: well-formed types that no entry covers, and a good 320x240 YUY2 type
// damaged in one place. As the undamaged type is one the pin offers, the damage alone must cause
// the refusal.
TEST_F(FilterComTest, SetFormatRefusesWhatThePinDoesNotOffer) {
    const struct {
        const char* what;
        DShow::MediaType type;
        // Edits the copied type in place just before use; null leaves it as built.
        void (*spoil)(AM_MEDIA_TYPE&);
    } cases[] = {
        {"P010 is not offered", video_type(PixelFormat::P010, 320, 240, 333333), nullptr},
        {"XRGB is not offered", video_type(PixelFormat::XRGB, 320, 240, 333333), nullptr},
        {"a size no entry covers", video_type(PixelFormat::YUY2, 800, 600, 333333), nullptr},
        {"a size off the range's steps", video_type(PixelFormat::NV12, 168, 120, 333333), nullptr},
        {"a rate the entry does not give", video_type(PixelFormat::YUY2, 320, 240, 666666), nullptr},
        {"width 0", video_type(PixelFormat::YUY2, 320, 240, 333333),
         [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biWidth = 0; }},
        {"height 0", video_type(PixelFormat::YUY2, 320, 240, 333333),
         [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biHeight = 0; }},
        {"negative width", video_type(PixelFormat::YUY2, 320, 240, 333333),
         [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biWidth = -320; }},
        {"short format block", video_type(PixelFormat::YUY2, 320, 240, 333333),
         [](AM_MEDIA_TYPE& t) { t.cbFormat = sizeof(VIDEOINFOHEADER) / 2; }},
        {"audio", video_type(PixelFormat::YUY2, 320, 240, 333333),
         [](AM_MEDIA_TYPE& t) { t.majortype = MEDIATYPE_Audio; }},
        {"a frame no allocator can hold", video_type(PixelFormat::YUY2, 320, 240, 333333),
         [](AM_MEDIA_TYPE& t) {
             // At two bytes a pixel this is 7,200,000,000 bytes, more than a 32-bit size can hold.
             // Only width and height are changed, so the refusal has to come from the dimensions
             // or from their disagreement with the other fields.
             auto& header = reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader;
             header.biWidth = 60000;
             header.biHeight = 60000;
         }},
    };
    // Read once before the loop, so a refused type that changed the format would fail its own case
    // and the ones after it.
    const DShow::VideoFormat before = current_format(config_.Get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DShow::MediaType type = c.type;
        // The spoilers write through this pointer, so a type that failed to build must stop the
        // test here.
        ASSERT_NE(type->pbFormat, nullptr);
        if (c.spoil) c.spoil(*type.get());
        const HRESULT hr = config_->SetFormat(type.get());
        // Either code counts as a refusal; which one comes back for which defect is not fixed.
        EXPECT_TRUE(hr == VFW_E_INVALIDMEDIATYPE || hr == E_INVALIDARG) << std::hex << hr;
        // QueryAccept has to agree with SetFormat, but says no with S_FALSE, which is not a
        // failure code.
        EXPECT_EQ(pin_->QueryAccept(type.get()), S_FALSE);
        EXPECT_EQ(current_format(config_.Get()), before);
    }
    EXPECT_EQ(config_->SetFormat(nullptr), E_POINTER);
    EXPECT_EQ(config_->GetFormat(nullptr), E_POINTER);
}

// Does without the fixture, which would open the main camera. The inner block releases filter,
// configuration and media type before the module is asked at the end, while COM is still open.
TEST(FilterComFaultTest, NoSetFormatDeviceRefusesEvenItsOwnFormats) {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    {
        const ComPtr<IBaseFilter> filter = create_camera(test_camera::kNoSetFormatCamera);
        ASSERT_TRUE(filter);
        const ComPtr<IAMStreamConfig> config = stream_config(filter.Get());
        ASSERT_TRUE(config);
        // Taken from the device's own format list, so the refusal cannot be put down to an unknown
        // format.
        DShow::MediaType own = video_type(test_camera::kFaultFormats[test_camera::kFaultYuy2Hd]);
        EXPECT_TRUE(FAILED(config->SetFormat(own.get())));
        // The refused call left the format where it was, at 320x240.
        EXPECT_EQ(current_format(config.Get()), (DShow::VideoFormat{PixelFormat::YUY2, 320, 240, 333333}));
    }
    EXPECT_EQ(test_support::camera_module_can_unload(), S_OK);
}

// The category is read through the property set interface of the pin. It is read-only:
// QuerySupported reports only the get flag, and Set is refused.
TEST_F(FilterComTest, PinCategoryIsCapture) {
    ComPtr<IKsPropertySet> properties;
    ASSERT_EQ(pin_.As(&properties), S_OK);
    GUID category = GUID_NULL;
    DWORD returned = 0;
    ASSERT_EQ(
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category), &returned),
        S_OK);
    EXPECT_TRUE(IsEqualGUID(category, PIN_CATEGORY_CAPTURE));
    EXPECT_EQ(returned, sizeof(GUID));
    DWORD support = 0;
    ASSERT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));

    // Each row differs from the successful call above in one argument, so the expected code can be
    // tied to that argument. A buffer one byte short is refused whole, not filled in part.
    const struct {
        const char* what;
        GUID set;
        DWORD id;
        DWORD size;
        HRESULT expected;
    } refused[] = {
        {"another set", PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY, sizeof(GUID), E_PROP_SET_UNSUPPORTED},
        {"another property", AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, sizeof(GUID), E_PROP_ID_UNSUPPORTED},
        {"too small a buffer", AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, sizeof(GUID) - 1, E_UNEXPECTED},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, to show that a refused call writes nothing into the buffer.
        GUID out = GUID_NULL;
        EXPECT_EQ(properties->Get(c.set, c.id, nullptr, 0, &out, c.size, &returned), c.expected);
        EXPECT_TRUE(IsEqualGUID(out, GUID_NULL));
    }
    EXPECT_EQ(properties->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category)),
              E_PROP_SET_UNSUPPORTED);
}

TEST_F(FilterComTest, PinAndFilterDescribeThemselves) {
    PIN_INFO pin_info{};
    ASSERT_EQ(pin_->QueryPinInfo(&pin_info), S_OK);
    EXPECT_EQ(pin_info.pFilter, filter_.Get());
    EXPECT_EQ(pin_info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(std::wstring(pin_info.achName), L"Capture");
    // QueryPinInfo adds a reference to the filter it reports, and the caller has to release it.
    pin_info.pFilter->Release();
    // Starts at the wrong direction, so the call has to write the right one.
    PIN_DIRECTION direction = PINDIR_INPUT;
    ASSERT_EQ(pin_->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    wchar_t* id = nullptr;
    ASSERT_EQ(pin_->QueryId(&id), S_OK);
    EXPECT_EQ(std::wstring(id), L"Capture");
    // The id string was allocated for the caller with the COM task allocator and must be freed
    // with its counterpart.
    CoTaskMemFree(id);

    ComPtr<IPin> found;
    // FindPin goes by the pin's id, which is Capture; a name that merely describes its direction
    // finds nothing.
    EXPECT_EQ(filter_->FindPin(L"Output", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);

    FILTER_INFO filter_info{};
    ASSERT_EQ(filter_->QueryFilterInfo(&filter_info), S_OK);
    EXPECT_EQ(std::wstring(filter_info.achName), test_camera::kMainCamera.name);
    // With no graph there is no reference in the structure to release. This stays so below, where
    // only a name is given and the graph pointer is null.
    EXPECT_EQ(filter_info.pGraph, nullptr);
    // The name a graph gives while it holds the filter, its own otherwise.
    ASSERT_EQ(filter_->JoinFilterGraph(nullptr, L"Given"), S_OK);
    ASSERT_EQ(filter_->QueryFilterInfo(&filter_info), S_OK);
    EXPECT_EQ(std::wstring(filter_info.achName), L"Given");
    // A null name ends the membership, and the next query must give the device's own name again,
    // not the one from the graph.
    ASSERT_EQ(filter_->JoinFilterGraph(nullptr, nullptr), S_OK);
    ASSERT_EQ(filter_->QueryFilterInfo(&filter_info), S_OK);
    EXPECT_EQ(std::wstring(filter_info.achName), test_camera::kMainCamera.name);
    // As DirectShow's own filters answer, whatever the argument.
    LPWSTR vendor = reinterpret_cast<LPWSTR>(0x1);
    EXPECT_EQ(filter_->QueryVendorInfo(&vendor), E_NOTIMPL);
    EXPECT_EQ(vendor, nullptr);
    EXPECT_EQ(filter_->QueryVendorInfo(nullptr), E_NOTIMPL);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(filter_->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, test_camera::to_guid(test_camera::kMainCamera.clsid)));
    EXPECT_EQ(filter_->GetClassID(nullptr), E_POINTER);

    // An output pin neither takes connections nor stream control.
    EXPECT_EQ(pin_->ReceiveConnection(pin_.Get(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(pin_->EndOfStream(), E_UNEXPECTED);
    EXPECT_EQ(pin_->BeginFlush(), E_UNEXPECTED);
    EXPECT_EQ(pin_->EndFlush(), E_UNEXPECTED);

    ComPtr<IPin> peer;
    // Without a peer the query fails and the output pointer stays null.
    EXPECT_EQ(pin_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer, nullptr);
    AM_MEDIA_TYPE connection{};
    EXPECT_EQ(pin_->ConnectionMediaType(&connection), VFW_E_NOT_CONNECTED);
    // Disconnecting a pin that has no connection is harmless and answers S_FALSE, not an error.
    EXPECT_EQ(pin_->Disconnect(), S_FALSE);
    EXPECT_EQ(pin_->Connect(nullptr, nullptr), E_POINTER);
    // Another output pin is no peer.
    const ComPtr<IBaseFilter> other = create_camera(test_camera::kMainCamera);
    // The temporary pin pointer lives to the end of the whole statement, so the peer stays valid
    // during Connect. The second camera is released when the test body ends, before the fixture's
    // unload check.
    EXPECT_EQ(pin_->Connect(capture_pin(other.Get()).Get(), nullptr), VFW_E_INVALID_DIRECTION);
}

TEST_F(FilterComTest, StatesAndClockOfALiveSource) {
    // Starts at Running, so the Stopped expected below must come from the filter.
    FILTER_STATE state = State_Running;
    ASSERT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // Unconnected, the filter still goes through its states.
    ASSERT_EQ(filter_->Pause(), S_OK);
    // VFW_S_CANT_CUE is a success code, so the exact value is compared; a plain success check
    // would miss an S_OK here.
    EXPECT_EQ(filter_->GetState(0, &state), VFW_S_CANT_CUE);  // a live source cues nothing
    EXPECT_EQ(state, State_Paused);
    ASSERT_EQ(filter_->Run(0), S_OK);
    ASSERT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ASSERT_EQ(filter_->Stop(), S_OK);
    // Stopping twice is allowed and changes nothing.
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(filter_->GetState(0, nullptr), E_POINTER);

    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&clock)), S_OK);
    ASSERT_EQ(filter_->SetSyncSource(clock.Get()), S_OK);
    ComPtr<IReferenceClock> got;
    ASSERT_EQ(filter_->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got.Get(), clock.Get());
    // Clearing the clock must succeed, make GetSyncSource answer S_OK with a null pointer, and
    // drop the reference that the filter took when the clock was set.
    ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
    got.Reset();
    ASSERT_EQ(filter_->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, nullptr);
    // The filter gave its reference back: ours is the last one.
    EXPECT_EQ(clock.Reset(), 0u);
}

}  // namespace
