// A virtual camera in the graph players and preview windows build: a Sample
// Grabber and a Null Renderer, with the graph's own reference clock kept. The
// renderer presents each sample at its stream time, so a source whose stamps
// are not stream times shows one frame and then waits.
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "common/win/sample_grabber.h"
#include "tests/virtualcam/camera_graph.h"
#include "tests/virtualcam/camera_module.h"

namespace {

// Counts what passes the grabber and keeps the first sample's start time.
// Lives on the test's stack for longer than the graph that calls it.
class CountingCallback final : public StackSampleGrabberCallback {
public:
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (count.fetch_add(1) == 0 && sample != nullptr && SUCCEEDED(sample->GetTime(&start, &stop))) {
            first_start.store(start);
        }
        return S_OK;
    }

    std::atomic<int> count{0};
    std::atomic<REFERENCE_TIME> first_start{-1'000'000'000'000};
};

class ClockedGraphTest : public ModuleTest {
protected:
    // Camera -> Sample Grabber -> Null Renderer, run for `ms` with the
    // graph's default clock; the samples the grabber saw.
    void run_for(DWORD ms, CountingCallback& callback) {
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
        ComPtr<IBaseFilter> camera = module_.create_camera(0);
        ASSERT_TRUE(camera);
        ComPtr<IBaseFilter> grabber;
        ComPtr<IBaseFilter> renderer;
        ASSERT_EQ(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(grabber.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(renderer.GetAddressOf())),
                  S_OK);
        ComPtr<ISampleGrabber> grab;
        ASSERT_EQ(grabber->QueryInterface(kIidSampleGrabber, reinterpret_cast<void**>(grab.GetAddressOf())), S_OK);
        ASSERT_EQ(grab->SetCallback(&callback, 0), S_OK);
        ASSERT_EQ(graph->AddFilter(camera.Get(), L"camera"), S_OK);
        ASSERT_EQ(graph->AddFilter(grabber.Get(), L"grabber"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer.Get(), L"renderer"), S_OK);
        ASSERT_EQ(
            graph->ConnectDirect(output_pin(camera.Get()).Get(), first_pin(grabber.Get(), PINDIR_INPUT).Get(), nullptr),
            S_OK);
        ASSERT_EQ(graph->ConnectDirect(first_pin(grabber.Get(), PINDIR_OUTPUT).Get(),
                                       first_pin(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph.As(&control), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        Sleep(ms);
        control->Stop();
        grab->SetCallback(nullptr, 0);
    }

    static ComPtr<IPin> first_pin(IBaseFilter* filter, PIN_DIRECTION wanted) {
        ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(&pins))) return nullptr;
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            PIN_DIRECTION direction;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
        }
        return nullptr;
    }
};

// About 30 samples a second reach a clocked renderer, idle and fed, and the
// stamps start near stream time 0 (Wine starts stream time a little ahead).
TEST_F(ClockedGraphTest, RendererWithTheGraphClockGetsThirtySamplesASecond) {
    for (const bool fed : {false, true}) {
        SCOPED_TRACE(fed ? "forwarder writing" : "idle");
        std::optional<TestWriter> writer;
        if (fed) {
            writer.emplace(0, 640, 480, 333'333, 20'000, 0, 5);
            ASSERT_TRUE(writer->ready());
        }
        CountingCallback callback;
        run_for(3'000, callback);
        EXPECT_GE(callback.count.load(), 85);
        EXPECT_LE(callback.count.load(), 100);
        EXPECT_GE(callback.first_start.load(), -10'000'000);
        EXPECT_LE(callback.first_start.load(), 10'000'000) << "not a stream time";
    }
}

}  // namespace
