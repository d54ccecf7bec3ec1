// The Sample Grabber callback of the grabber-based apps (videoInput's
// SampleGrabberCallback, OpenCV's copy of it): in SampleCB it copies a
// sample only when its length is the frame size the app set up, and drops
// any other. Besides the newest frame it keeps what a test needs to judge
// the camera: every length seen, and samples that carried a media type.
// Windows only.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace preview {

class FrameCallback : public ISampleGrabberCB {
public:
    explicit FrameCallback(std::size_t frame_bytes) : frame_bytes_(frame_bytes) {}
    virtual ~FrameCallback() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // Called on the camera's streaming thread.
    STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    struct Frame {
        std::size_t number = 0;  // 1 for the first sample of the right length
        std::vector<std::uint8_t> bytes;
    };
    // Waits up to `timeout_ms` for a frame numbered above `after`; an empty
    // frame (number 0) when none came.
    Frame NextFrame(std::size_t after, DWORD timeout_ms);
    std::size_t Samples();
    std::set<long> Lengths();            // every GetActualDataLength seen
    std::size_t SamplesWithMediaType();  // samples whose GetMediaType gave S_OK

private:
    LONG references_ = 1;
    const std::size_t frame_bytes_;
    std::mutex lock_;
    std::condition_variable arrived_;
    Frame newest_;
    std::size_t samples_ = 0;
    std::size_t with_type_ = 0;
    std::set<long> lengths_;
};

}  // namespace preview
