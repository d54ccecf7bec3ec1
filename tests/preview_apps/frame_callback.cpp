/*
 * Takes samples on the streaming thread and hands the newest full-size frame to a waiting test
 * thread. SampleCB records each sample it can read and, when the length fits, replaces newest_ and
 * wakes NextFrame, which returns a copy. One mutex guards the counters, the lengths and the frame,
 * so the readers may be called while the graph runs.
 */
#include "tests/preview_apps/frame_callback.h"

#include <chrono>
#include <cstring>

#include "common/win/sample_grabber.h"
#include "dshow/media_type.h"

namespace preview {

STDMETHODIMP FrameCallback::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIidSampleGrabberCallback)) return E_NOINTERFACE;
    *out = static_cast<ISampleGrabberCB*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FrameCallback::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

STDMETHODIMP_(ULONG) FrameCallback::Release() {
    // The count is kept in a local because the object may be gone by the return.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP FrameCallback::SampleCB(double, IMediaSample* sample) {
    BYTE* data = nullptr;
    if (sample == nullptr || sample->GetPointer(&data) != S_OK) return S_OK;
    const long length = sample->GetActualDataLength();
    AM_MEDIA_TYPE* attached = nullptr;
    // GetMediaType answers S_FALSE when the type has not changed, so only S_OK counts; a returned
    // type is the caller's to free.
    const bool has_type = sample->GetMediaType(&attached) == S_OK;
    DShow::delete_media_type(attached);
    std::lock_guard<std::mutex> hold(lock_);
    ++samples_;
    if (has_type) ++with_type_;
    lengths_.insert(length);
    // As videoInput: a sample of another length is dropped, never copied.
    if (length < 0 || static_cast<std::size_t>(length) != frame_bytes_) return S_OK;
    newest_.bytes.assign(data, data + length);
    // Dropped samples take no number, so accepted frames are numbered without gaps.
    ++newest_.number;
    arrived_.notify_all();
    return S_OK;
}

FrameCallback::Frame FrameCallback::NextFrame(std::size_t after, DWORD timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is tested before any wait: with `after` 3 and frame 7 already held, frame 7
    // comes back at once and 4 to 6 are skipped.
    if (!arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return newest_.number > after; }))
        return Frame{};
    return newest_;
}

std::size_t FrameCallback::Samples() {
    std::lock_guard<std::mutex> hold(lock_);
    return samples_;
}

std::set<long> FrameCallback::Lengths() {
    std::lock_guard<std::mutex> hold(lock_);
    return lengths_;
}

std::size_t FrameCallback::SamplesWithMediaType() {
    std::lock_guard<std::mutex> hold(lock_);
    return with_type_;
}

}  // namespace preview
