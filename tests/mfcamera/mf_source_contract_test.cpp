// What the Windows camera pipeline asks of a custom media source, called
// the way it calls it: the interfaces, the stream attributes, the events of
// Start and Stop, no pause and no seeking, tokens echoed on samples, and
// Start, Stop and Shutdown in any order.
#include <gtest/gtest.h>

#include <mferror.h>

#include <string>

#include "mfcamera/mf_declarations.h"
#include "tests/mfcamera/mf_source_host.h"

namespace {

// Calls the source's interfaces directly, with no session or reader in between, and checks the
// results and events. The fixture gives each test a new source and shuts it down afterwards.
// start_and_expect_events() drives Start and hands back the stream carried by the announcement,
// through which the tests then request samples. Source and stream queue their events separately,
// and each queue is read in order, so an event has to be consumed before the next one can be
// checked. The call-order test makes its own sources and judges return values rather than event
// order.
class SourceContractTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        start_media_foundation();
        ASSERT_NE(source_module().library, nullptr);
        source_ = source_module().create_source(GetParam());
        ASSERT_TRUE(source_);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, and then there may be no source.
        if (source_) source_->Shutdown();
    }
    ComPtr<IMFMediaSource> source_;
};

// The next event of `generator` within 5 s, or null.
ComPtr<IMFMediaEvent> next_event(IMFMediaEventGenerator* generator) {
    // Polls, because a blocking GetEvent would hang the test on an event that never comes.
    for (int i = 0; i < 500; ++i) {
        ComPtr<IMFMediaEvent> event;
        const HRESULT hr = generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
        if (hr == S_OK) return event;
        // Any other failure, such as a generator already shut down, will not pass with time, so
        // the wait ends at once.
        if (hr != MF_E_NO_EVENTS_AVAILABLE) return nullptr;
        Sleep(10);
    }
    return nullptr;
}

// A null event, as next_event() gives on a timeout, reads as MEUnknown, so the caller's comparison
// fails instead of crashing.
MediaEventType type_of(IMFMediaEvent* event) {
    MediaEventType type = MEUnknown;
    if (event != nullptr) event->GetType(&type);
    return type;
}

// Starts the source and checks the events: the stream announced as new (or
// updated), the source started, the stream started; returns the stream.
ComPtr<ZavMediaStream2Interface> start_and_expect_events(IMFMediaSource* source, MediaEventType announcement) {
    ComPtr<IMFPresentationDescriptor> descriptor;
    describe_source(source, &descriptor);
    PROPVARIANT position;
    // An empty position asks for no seek, and the null time format passed to Start stands for the
    // default 100 ns units.
    PropVariantInit(&position);
    EXPECT_EQ(source->Start(descriptor.Get(), nullptr, &position), S_OK);
    ComPtr<IMFMediaEvent> announced = next_event(source);
    EXPECT_EQ(type_of(announced.Get()), announcement);
    ComPtr<ZavMediaStream2Interface> stream;
    if (announced) {
        PROPVARIANT value;
        PropVariantInit(&value);
        announced->GetValue(&value);
        // The event carries the stream as an IUnknown. QueryInterface takes a reference of its
        // own, so the stream outlives the PropVariantClear below.
        if (value.vt == VT_UNKNOWN && value.punkVal != nullptr) value.punkVal->QueryInterface(IID_PPV_ARGS(&stream));
        PropVariantClear(&value);
    }
    // Read from the source's queue after the announcement, which fixes the order of the two; the
    // stream's own start comes from the stream's queue.
    EXPECT_EQ(type_of(next_event(source).Get()), MESourceStarted);
    if (stream) {
        EXPECT_EQ(type_of(next_event(stream.Get()).Get()), MEStreamStarted);
    }
    // Null when no announcement came or it carried no such stream, so callers must check before
    // they use it.
    return stream;
}

TEST_P(SourceContractTest, AnswersTheInterfacesAndAttributesTheCameraPipelineReads) {
    ComPtr<IMFMediaSourceEx> extended;
    ASSERT_EQ(source_.As(&extended), S_OK);
    ComPtr<ZavKsControlInterface> ks;
    ASSERT_EQ(source_.As(&ks), S_OK);
    ZavKsIdentifier property{};
    ULONG returned = 0;
    // The expected error says that the source does not have the property set asked for, and the
    // event call below must answer alike.
    EXPECT_EQ(ks->KsProperty(&property, sizeof property, nullptr, 0, &returned),
              HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
    EXPECT_EQ(ks->KsEvent(nullptr, 0, nullptr, 0, &returned), HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
    ComPtr<IMFGetService> service;
    ASSERT_EQ(source_.As(&service), S_OK);
    ComPtr<IUnknown> any;
    EXPECT_EQ(service->GetService(GUID_NULL, IID_IUnknown, reinterpret_cast<void**>(any.GetAddressOf())),
              MF_E_UNSUPPORTED_SERVICE);

    DWORD characteristics = 0;
    ASSERT_EQ(source_->GetCharacteristics(&characteristics), S_OK);
    EXPECT_EQ(characteristics & MFMEDIASOURCE_IS_LIVE, static_cast<DWORD>(MFMEDIASOURCE_IS_LIVE));
    EXPECT_EQ(characteristics & MFMEDIASOURCE_CAN_SEEK, 0u);
    EXPECT_EQ(source_->Pause(), MF_E_INVALID_STATE_TRANSITION);

    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(extended->GetStreamAttributes(0, &attributes), S_OK);
    ComPtr<IMFAttributes> none;
    // The source has a single stream, number 0, so 1 is the first number it must refuse.
    EXPECT_EQ(extended->GetStreamAttributes(1, &none), MF_E_INVALIDSTREAMNUMBER);
    ComPtr<IMFPresentationDescriptor> descriptor;
    ComPtr<IMFStreamDescriptor> stream;
    ASSERT_TRUE(describe_source(source_.Get(), &descriptor, &stream));
    // The same attributes must be found in both places: the store from GetStreamAttributes and the
    // stream descriptor, which is itself an attribute store.
    for (IMFAttributes* where : {attributes.Get(), static_cast<IMFAttributes*>(stream.Get())}) {
        GUID category{};
        EXPECT_EQ(where->GetGUID(zav_MF_DEVICESTREAM_STREAM_CATEGORY, &category), S_OK);
        EXPECT_TRUE(IsEqualGUID(category, zav_PINNAME_VIDEO_CAPTURE));
        // The fallback 99 makes a missing ID fail instead of passing for stream 0. The checks
        // below fall back to 0 for the same reason, as they expect other values.
        EXPECT_EQ(MFGetAttributeUINT32(where, zav_MF_DEVICESTREAM_STREAM_ID, 99), 0u);
        EXPECT_EQ(MFGetAttributeUINT32(where, zav_MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES, 0),
                  zav_MFFrameSourceTypes_Color);
        EXPECT_EQ(MFGetAttributeUINT32(where, zav_MF_DEVICESTREAM_FRAMESERVER_SHARED, 0), 1u);
    }
}

TEST_P(SourceContractTest, StartAnnouncesTheStreamAndSamplesCarryTheRequestsToken) {
    ComPtr<ZavMediaStream2Interface> stream = start_and_expect_events(source_.Get(), MENewStream);
    ASSERT_TRUE(stream);
    int state = -1;
    EXPECT_EQ(stream->GetStreamState(&state), S_OK);
    EXPECT_EQ(state, ZavStreamState_Running);

    // An empty attribute store serves as the token, since all that matters is that it is an object
    // whose identity can be recognised.
    ComPtr<IMFAttributes> token;
    ASSERT_EQ(MFCreateAttributes(&token, 1), S_OK);
    // Taken before the request, so the sample's time must lie between this and the clock's reading
    // after delivery.
    const std::int64_t asked = MFGetSystemTime();
    ASSERT_EQ(stream->RequestSample(token.Get()), S_OK);
    ComPtr<IMFMediaEvent> delivered = next_event(stream.Get());
    // This is the next stream event because start_and_expect_events() has already consumed
    // MEStreamStarted.
    ASSERT_EQ(type_of(delivered.Get()), MEMediaSample);
    PROPVARIANT value;
    PropVariantInit(&value);
    ASSERT_EQ(delivered->GetValue(&value), S_OK);
    ComPtr<IMFSample> sample;
    ASSERT_EQ(value.vt, VT_UNKNOWN);
    ASSERT_EQ(value.punkVal->QueryInterface(IID_PPV_ARGS(&sample)), S_OK);
    PropVariantClear(&value);
    ComPtr<IUnknown> echoed;
    ASSERT_EQ(sample->GetUnknown(MFSampleExtension_Token, IID_PPV_ARGS(&echoed)), S_OK);
    ComPtr<IUnknown> sent;
    token.As(&sent);
    // COM promises a stable pointer only for IUnknown, so both sides are compared through that
    // interface.
    EXPECT_EQ(echoed.Get(), sent.Get());
    LONGLONG time = 0;
    ASSERT_EQ(sample->GetSampleTime(&time), S_OK);
    EXPECT_GE(time, asked);
    EXPECT_LE(time, MFGetSystemTime());

    // A stopped stream takes no request; Stop and Start again announce it
    // as updated, never as a new stream or its end.
    EXPECT_EQ(source_->Stop(), S_OK);
    EXPECT_EQ(type_of(next_event(stream.Get()).Get()), MEStreamStopped);
    EXPECT_EQ(type_of(next_event(source_.Get()).Get()), MESourceStopped);
    EXPECT_TRUE(FAILED(stream->RequestSample(nullptr)));
    ComPtr<ZavMediaStream2Interface> again = start_and_expect_events(source_.Get(), MEUpdatedStream);
    // A restart must bring back the same stream object, so an app's pointer from the first start
    // stays good.
    EXPECT_EQ(again.Get(), stream.Get());
    EXPECT_EQ(stream->SetStreamState(ZavStreamState_Paused), MF_E_INVALID_STATE_TRANSITION);
}

TEST_P(SourceContractTest, StartStopAndShutdownInAnyOrderNeitherCrashNorHang) {
    // Each letter a call: S Start, T Stop, D Shutdown, R a request.
    for (const char* order : {"T", "D", "SS", "STST", "SRD", "SRTRS", "DS", "DT", "SDT", "TSRRRRD"}) {
        SCOPED_TRACE(order);
        ComPtr<IMFMediaSource> source = source_module().create_source(GetParam());
        ASSERT_TRUE(source);
        ComPtr<IMFPresentationDescriptor> descriptor;
        ASSERT_TRUE(describe_source(source.Get(), &descriptor));
        bool shut_down = false;
        ComPtr<IMFMediaStream> stream;
        for (const char* call = order; *call != '\0'; ++call) {
            PROPVARIANT position;
            PropVariantInit(&position);
            HRESULT hr = S_OK;
            switch (*call) {
            case 'S': hr = source->Start(descriptor.Get(), nullptr, &position); break;
            case 'T': hr = source->Stop(); break;
            case 'D': hr = source->Shutdown(); break;
            case 'R':
                // Takes events off the source's queue until one carries a stream, skipping those
                // without an object. Later requests in the same order reuse that stream.
                for (ComPtr<IMFMediaEvent> event; !stream && (event = next_event(source.Get()));) {
                    PROPVARIANT value;
                    PropVariantInit(&value);
                    event->GetValue(&value);
                    if (value.vt == VT_UNKNOWN) value.punkVal->QueryInterface(IID_PPV_ARGS(&stream));
                    PropVariantClear(&value);
                }
                // Without a stream no request is made and hr stays S_OK.
                if (stream) hr = stream->RequestSample(nullptr);
                break;
            }
            // The flag is set only after this check, so the first D must itself answer S_OK. In
            // "DS", D gives S_OK and S must then give MF_E_SHUTDOWN.
            if (shut_down) {
                EXPECT_EQ(hr, MF_E_SHUTDOWN) << *call;
            } else if (*call != 'R') {
                EXPECT_EQ(hr, S_OK) << *call;
            }
            shut_down = shut_down || *call == 'D';
        }
        // For orders containing D this is a repeated Shutdown, which must also return without a
        // crash or hang.
        source->Shutdown();
    }
}

INSTANTIATE_TEST_SUITE_P(Instances, SourceContractTest, ::testing::Values(0, 1));

}  // namespace
