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

#include "common/win/grabber_graph.h"
#include "common/win/sample_grabber.h"
#include "tests/step_deadline.h"
#include "tests/virtualcam/camera_graph.h"
#include "tests/virtualcam/camera_module.h"

namespace {

using test_steps::within_deadline;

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
        ComPtr<IBaseFilter> camera = module_.create_camera(0);
        ASSERT_TRUE(camera);
        GrabberGraph graph;
        ASSERT_EQ(build_grabber_graph(camera.Get(), &callback, nullptr, &graph), S_OK);
        ASSERT_TRUE(SUCCEEDED(within_deadline("Run", [&] { return graph.control->Run(); })));
        Sleep(ms);
        within_deadline("Stop", [&] { return graph.control->Stop(); });
        graph.grabber->SetCallback(nullptr, 0);
        within_deadline("release the graph", [&] {
            graph.control.Reset();
            graph.grabber.Reset();
            graph.graph.Reset();
            graph.clock.reset();  // the clock's end
            return S_OK;
        });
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
