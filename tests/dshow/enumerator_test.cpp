// The one enumerator template, for pins and for media types alike: the
// same answers to the same misuse, positions kept by Clone and reset by
// Reset, and every reference it handed out or held given back.
#include <gtest/gtest.h>

#include <vector>

#include "dshow/enumerators.h"
#include "tests/dshow/camera_loader.h"
#include "tests/dshow/test_sink.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr ULONG kItems = 3;

// One contract, run against either kind of enumerator over kItems items.
template <class Enum, class Out>
void expect_enumerator_contract(Enum* items, void (*take_back)(Out)) {
    Out got[kItems + 1] = {};
    ULONG fetched = 99;

    EXPECT_EQ(items->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(items->Next(2, got, nullptr), E_INVALIDARG);  // more than one needs a count
    EXPECT_EQ(got[0], nullptr) << "a refused call hands out nothing";
    ASSERT_EQ(items->Next(1, got, nullptr), S_OK);  // one alone needs none
    take_back(got[0]);
    ASSERT_EQ(items->Next(kItems + 1, got, &fetched), S_FALSE);  // past the end: what is left
    ASSERT_EQ(fetched, kItems - 1);
    for (ULONG i = 0; i < fetched; ++i) take_back(got[i]);
    EXPECT_EQ(items->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(items->Reset(), S_OK);
    EXPECT_EQ(items->Skip(kItems - 1), S_OK);
    ComPtr<Enum> clone;
    EXPECT_EQ(items->Clone(nullptr), E_POINTER);
    ASSERT_EQ(items->Clone(&clone), S_OK);
    EXPECT_EQ(items->Skip(2), S_FALSE);  // past the end: stops there
    EXPECT_EQ(items->Next(1, got, nullptr), S_FALSE);
    ASSERT_EQ(clone->Next(2, got, &fetched), S_FALSE);  // the clone kept its place
    ASSERT_EQ(fetched, 1u);
    take_back(got[0]);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Skip(kItems), S_OK);

    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(items->QueryInterface(IID_IPin, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(items->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    identity.Reset();
    EXPECT_EQ(clone.Reset(), 0u);
}

TEST(EnumeratorTest, PinsAndMediaTypesAnswerAlike) {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    ComPtr<test_sink::TestSink> sink = test_sink::TestSink::Create();
    ASSERT_TRUE(sink);
    {
        SCOPED_TRACE("pins");
        const std::vector<ComPtr<IPin>> pins(kItems, sink->InputPin());
        ComPtr<IEnumPins> enumerator = DShow::create_pin_enumerator([pins] { return pins; });
        ASSERT_TRUE(enumerator);
        expect_enumerator_contract<IEnumPins, IPin*>(enumerator.Get(), [](IPin* pin) { pin->Release(); });
        EXPECT_EQ(enumerator.Reset(), 0u);
    }
    {
        SCOPED_TRACE("media types");
        const std::vector<DShow::MediaType> types(kItems, test_support::video_type(PixelFormat::NV12, 64, 48, 333333));
        ComPtr<IEnumMediaTypes> enumerator = DShow::create_media_type_enumerator([types] { return types; });
        ASSERT_TRUE(enumerator);
        expect_enumerator_contract<IEnumMediaTypes, AM_MEDIA_TYPE*>(enumerator.Get(), DShow::delete_media_type);
        EXPECT_EQ(enumerator.Reset(), 0u);
    }
    // Every pin the enumerators handed out or held is back: ours is the last.
    EXPECT_EQ(sink.Reset(), 0u);
}

// The filters' own enumerators and pins let go of the filter too.
TEST(EnumeratorTest, FiltersCountsReturnToZero) {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    ComPtr<test_sink::TestSink> sink = test_sink::TestSink::Create();
    ASSERT_TRUE(sink);
    {
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(sink->EnumPins(&pins), S_OK);
        IPin* pin = nullptr;
        ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
        ComPtr<IPin> found;
        ASSERT_EQ(sink->FindPin(L"In", &found), S_OK);
        EXPECT_EQ(found.Get(), pin);
        PIN_INFO info{};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        info.pFilter->Release();
        pin->Release();
    }
    EXPECT_EQ(sink.Reset(), 0u);

    ComPtr<IBaseFilter> camera = test_support::create_camera(test_camera::kMainCamera);
    ASSERT_TRUE(camera);
    {
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(camera->EnumPins(&pins), S_OK);
        ComPtr<IPin> pin = test_support::capture_pin(camera.Get());
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
        ComPtr<IEnumMediaTypes> clone;
        ASSERT_EQ(types->Clone(&clone), S_OK);
    }
    EXPECT_EQ(camera.Reset(), 0u);
    EXPECT_EQ(test_support::camera_module_can_unload(), S_OK);
}

}  // namespace
