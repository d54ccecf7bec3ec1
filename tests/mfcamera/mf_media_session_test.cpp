// Both instances' sources run in a media session into a sample grabber, as
// player-style Media Foundation apps build it: natively in the type the
// grabber takes, and through the converter the session inserts.
#include <gtest/gtest.h>

#include <mferror.h>

#include <atomic>
#include <mutex>
#include <string>

#include "tests/mfcamera/mf_source_host.h"
#include "tests/virtualcam/camera_module.h"

namespace {

// Plays each instance's source in a real media session and judges what a sample grabber collected.
// run() picks the camera's type, links a source node to a grabber node, then starts, stops, closes
// and shuts down in that order, with wait_for() holding each stage until the session reports it.
// Media Foundation calls OnProcessSample on its own threads while the test thread sleeps, so the
// counts and the last frame sit behind the grabber's lock. The tests create the grabber, read it
// after run() returns and then release their reference.
class Grabber final : public IMFSampleGrabberSinkCallback {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // One pointer can answer all three IDs because IMFSampleGrabberSinkCallback derives from
        // IMFClockStateSink, which derives from IUnknown.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMFClockStateSink) ||
            IsEqualIID(riid, IID_IMFSampleGrabberSinkCallback)) {
            *out = static_cast<IMFSampleGrabberSinkCallback*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local because no member may be read once the object has deleted itself.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // The clock and shutdown notifications need no action: order is judged from the sample times
    // alone.
    STDMETHODIMP OnClockStart(MFTIME, LONGLONG) override { return S_OK; }
    STDMETHODIMP OnClockStop(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockPause(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockRestart(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockSetRate(MFTIME, float) override { return S_OK; }
    STDMETHODIMP OnSetPresentationClock(IMFPresentationClock*) override { return S_OK; }
    STDMETHODIMP OnShutdown() override { return S_OK; }
    STDMETHODIMP OnProcessSample(REFGUID, DWORD, LONGLONG time, LONGLONG, const BYTE* data, DWORD size) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Times must rise strictly, so an equal time counts too; the first sample has nothing to
        // be compared with. Times 100, 200, 200, 150 count two: the second 200 and the 150. The
        // next sample is then measured against 150, not against the highest time seen.
        if (samples_ > 0 && time <= last_time_) ++out_of_order_;
        last_time_ = time;
        ++samples_;
        // Copied because the buffer belongs to the caller; only the newest frame is kept.
        last_.assign(data, data + size);
        return S_OK;
    }

    int samples() {
        std::lock_guard<std::mutex> hold(lock_);
        return samples_;
    }
    int out_of_order() {
        std::lock_guard<std::mutex> hold(lock_);
        return out_of_order_;
    }
    // Returns a copy made under the lock, so the caller can examine it while further samples
    // arrive.
    std::vector<std::uint8_t> last() {
        std::lock_guard<std::mutex> hold(lock_);
        return last_;
    }

private:
    // Private so that only Release() can destroy the object; a Grabber on the stack would not
    // compile.
    ~Grabber() = default;
    // Starts at 1 for the creator's own reference, which the test gives back with Release() at its
    // end.
    std::atomic<ULONG> references_{1};
    std::mutex lock_;
    int samples_ = 0;
    int out_of_order_ = 0;
    LONGLONG last_time_ = 0;
    std::vector<std::uint8_t> last_;
};

// A partial type: the frame rate and other attributes stay unset, so they put no demand on what
// the session connects.
ComPtr<IMFMediaType> video_type(const GUID& subtype, UINT32 width, UINT32 height) {
    ComPtr<IMFMediaType> type;
    MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    return type;
}

// Waits up to 10 s for `wanted` from the session; its status.
HRESULT wait_for(IMFMediaSession* session, MediaEventType wanted) {
    // Polls instead of blocking, so a session that never sends the event fails the test rather
    // than hanging it. Other events are consumed and use up a turn without sleeping.
    for (int i = 0; i < 1000; ++i) {
        ComPtr<IMFMediaEvent> event;
        const HRESULT hr = session->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
        if (hr == MF_E_NO_EVENTS_AVAILABLE) {
            Sleep(10);
            continue;
        }
        if (FAILED(hr)) return hr;
        MediaEventType type = MEUnknown;
        HRESULT status = S_OK;
        event->GetType(&type);
        event->GetStatus(&status);
        // A failed status ends the wait whatever the event's type, so a topology that could not be
        // resolved shows its own error here instead of a timeout.
        if (FAILED(status)) return status;
        if (type == wanted) return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

// The camera's type and the subtype the grabber asks for, both at the camera's frame size. Where
// the subtypes differ, the session has to convert.
struct SessionCase {
    ReaderType source_type;
    const GUID* grabber_subtype;
};

class MediaSessionTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        start_media_foundation();
        // create_source() calls through a pointer taken from this library, so nothing may go on
        // without it.
        ASSERT_NE(source_module().library, nullptr);
    }

    // Runs the source of the instance for `run_ms` into a grabber of
    // `c.grabber_subtype`.
    void run(const SessionCase& c, DWORD run_ms, Grabber* grabber) {
        ComPtr<IMFMediaSource> source = source_module().create_source(GetParam());
        ASSERT_TRUE(source);
        ComPtr<IMFPresentationDescriptor> descriptor;
        ComPtr<IMFStreamDescriptor> stream;
        ASSERT_TRUE(describe_source(source.Get(), &descriptor, &stream));
        // The stream's type chosen as an app does, on its type handler.
        ComPtr<IMFMediaTypeHandler> handler;
        ASSERT_EQ(stream->GetMediaTypeHandler(&handler), S_OK);
        DWORD count = 0;
        handler->GetMediaTypeCount(&count);
        bool chosen = false;
        for (DWORD i = 0; i < count && !chosen; ++i) {
            ComPtr<IMFMediaType> type;
            handler->GetMediaTypeByIndex(i, &type);
            GUID subtype{};
            UINT32 width = 0, height = 0, numerator = 0, denominator = 1;
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height);
            MFGetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, &numerator, &denominator);
            // Multiplying instead of dividing demands the exact rate: 30/1 gives 30 == 30 * 1,
            // while 30000/1001 gives 30000 against 30030 and is passed over. A type with no rate
            // leaves the numerator at 0 and does not match either.
            if (IsEqualGUID(subtype, *c.source_type.subtype) && width == c.source_type.width &&
                height == c.source_type.height && numerator == c.source_type.fps * denominator) {
                ASSERT_EQ(handler->SetCurrentMediaType(type.Get()), S_OK);
                chosen = true;
            }
        }
        ASSERT_TRUE(chosen);

        ComPtr<IMFActivate> sink;
        ASSERT_EQ(MFCreateSampleGrabberSinkActivate(
                      video_type(*c.grabber_subtype, c.source_type.width, c.source_type.height).Get(), grabber, &sink),
                  S_OK);
        // Samples carry the system clock's time, as the camera pipeline asks
        // of its sources; an app's own session takes them as they come, as
        // a capture preview does, not at a presentation time.
        ASSERT_EQ(sink->SetUINT32(MF_SAMPLEGRABBERSINK_IGNORE_CLOCK, TRUE), S_OK);
        ComPtr<IMFTopology> topology;
        ComPtr<IMFTopologyNode> source_node;
        ComPtr<IMFTopologyNode> output_node;
        ASSERT_EQ(MFCreateTopology(&topology), S_OK);
        ASSERT_EQ(MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, &source_node), S_OK);
        // These must be the same descriptors whose type handler was set above; newly created ones
        // would not carry the chosen type.
        source_node->SetUnknown(MF_TOPONODE_SOURCE, source.Get());
        source_node->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, descriptor.Get());
        source_node->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, stream.Get());
        ASSERT_EQ(MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, &output_node), S_OK);
        // The node gets the activation object, and the session creates the sink from it when it
        // resolves the topology.
        output_node->SetObject(sink.Get());
        topology->AddNode(source_node.Get());
        topology->AddNode(output_node.Get());
        ASSERT_EQ(source_node->ConnectOutput(0, output_node.Get(), 0), S_OK);

        ComPtr<IMFMediaSession> session;
        ASSERT_EQ(MFCreateMediaSession(nullptr, &session), S_OK);
        // Asynchronous: S_OK means only that the request was accepted. A later failure arrives as
        // an event, which wait_for() picks up.
        ASSERT_EQ(session->SetTopology(0, topology.Get()), S_OK);
        PROPVARIANT start;
        // An empty position asks for no seek, which a live source could not do.
        PropVariantInit(&start);
        ASSERT_EQ(session->Start(&GUID_NULL, &start), S_OK);
        // Expectations from here on, not assertions, so a failed wait still reaches the shutdown
        // calls below.
        EXPECT_EQ(wait_for(session.Get(), MESessionStarted), S_OK);
        Sleep(run_ms);
        EXPECT_EQ(session->Stop(), S_OK);
        EXPECT_EQ(wait_for(session.Get(), MESessionStopped), S_OK);
        EXPECT_EQ(session->Close(), S_OK);
        // Close() finishes asynchronously too, and the session may be shut down only after this
        // event.
        EXPECT_EQ(wait_for(session.Get(), MESessionClosed), S_OK);
        EXPECT_EQ(session->Shutdown(), S_OK);
        // The session shuts down neither the source nor the activated sink; both are left to the
        // application.
        source->Shutdown();
        sink->ShutdownObject();
    }
};

TEST_P(MediaSessionTest, RunsIntoAGrabberNativelyAndThroughAConverter) {
    // The first two cases ask for the camera's own subtype; the third sets the camera to NV12 and
    // asks for RGB32, which forces a converter in between.
    const SessionCase cases[] = {
        {{&MFVideoFormat_NV12, 640, 480, 30}, &MFVideoFormat_NV12},
        {{&MFVideoFormat_RGB32, 320, 240, 30}, &MFVideoFormat_RGB32},
        {{&MFVideoFormat_NV12, 320, 240, 30}, &MFVideoFormat_RGB32},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.source_type.width) +
                     (IsEqualGUID(*c.grabber_subtype, MFVideoFormat_RGB32) ? " into RGB32" : " into NV12"));
        Grabber* grabber = new Grabber;
        run(c, 1'500, grabber);
        // 1.5 s at 30 fps is about 45 frames, so 10 leaves room for a slow start.
        EXPECT_GE(grabber->samples(), 10) << "a 30 fps camera for 1.5 s";
        EXPECT_EQ(grabber->out_of_order(), 0);
        const std::vector<std::uint8_t> last = grabber->last();
        const std::size_t pixels = static_cast<std::size_t>(c.source_type.width) * c.source_type.height;
        if (IsEqualGUID(*c.grabber_subtype, MFVideoFormat_NV12)) {
            // NV12 has 12 bits a pixel: 640 x 480 is 307,200 pixels and 460,800 bytes. RGB32 at
            // 320 x 240 has 76,800 pixels and 307,200 bytes.
            EXPECT_EQ(last.size(), pixels * 3 / 2);
            EXPECT_TRUE(is_grey(last, MFVideoFormat_NV12));
        } else {
            EXPECT_EQ(last.size(), pixels * 4);
        }
        grabber->Release();
    }
}

TEST_P(MediaSessionTest, ShowsTheForwardersPicture) {
    // Must stay alive through the whole run; its 20 s far outlast the 1 s session.
    TestWriter writer(GetParam(), 320, 240, 333'333, 20'000, 0, 41);
    ASSERT_TRUE(writer.ready());
    const ReaderType type{&MFVideoFormat_NV12, 640, 480, 30};
    Grabber* grabber = new Grabber;
    run({type, &MFVideoFormat_NV12}, 1'000, grabber);
    EXPECT_GE(grabber->samples(), 5);
    // Only the last frame is compared, so frames delivered before the forwarder's picture came
    // through do not matter.
    EXPECT_TRUE(grabber->last() == expected_picture(320, 240, 41, type));
    grabber->Release();
}

INSTANTIATE_TEST_SUITE_P(Instances, MediaSessionTest, ::testing::Values(0, 1));

}  // namespace
