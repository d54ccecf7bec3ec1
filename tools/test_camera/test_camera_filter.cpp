#include "tools/test_camera/test_camera_filter.h"

#include <chrono>
#include <cstring>

#include "common/win/trace.h"
#include "dshow/com_object.h"
#include "tools/test_camera/test_jpeg.h"
#include "tools/test_camera/test_pattern.h"

namespace test_camera {

std::atomic<long> module_object_count{0};

namespace {

// HRESULT_FROM_WIN32(ERROR_GEN_FAILURE): what a camera that another program
// holds reports when the graph tries to start it.
const HRESULT kDeviceInUse = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);

std::int64_t now_100ns() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Microsoft::WRL::ComPtr<TestCameraFilter> TestCameraFilter::Create(const Device& device) {
    return DShow::make_com_object([&] { return new TestCameraFilter(device); });
}

TestCameraFilter::TestCameraFilter(const Device& device)
    : DShow::OutputFilter(
          to_guid(device.clsid), device.name,
          DShow::VideoFormat{device.formats[0].format, device.formats[0].width, device.formats[0].height,
                             device.formats[0].interval, device.formats[0].top_down}),
      device_(device),
      stop_event_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
    for (std::size_t i = 1; i < device.formats.size(); ++i) {
        const Format& entry = device.formats[i];
        if (entry.is_range()) {
            // Its media type carries the smallest size.
            Pin().OfferVideoFormatRange(
                {{entry.format, entry.width, entry.height, entry.interval},
                 {entry.width, entry.height, entry.max_width, entry.max_height, entry.step_width, entry.step_height,
                  entry.interval, entry.interval, entry.format}});
        } else {
            Pin().OfferVideoFormatRange(
                DShow::single_format_entry({entry.format, entry.width, entry.height, entry.interval, entry.top_down}));
        }
    }
    // Without it the filter runs without frames, as a silent device.
    if (!stop_event_) trace_win32_failure("CreateEventW (test camera stop)", GetLastError());
    ++module_object_count;
}

TestCameraFilter::~TestCameraFilter() {
    // The graph stops its filters before releasing them; this is for a
    // client that did not. Stop, not just the event: a frame thread waiting
    // for a free sample that the downstream filter holds is released only
    // by the decommit, and joining it first would wait for good.
    Stop();
    --module_object_count;
}

HRESULT TestCameraFilter::CheckSetFormat(const DShow::VideoFormat&) {
    return device_.fault == Fault::NoSetFormat ? E_FAIL : S_OK;
}

HRESULT TestCameraFilter::CheckConnect(const DShow::VideoFormat&) {
    return device_.fault == Fault::NoConnect ? VFW_E_NO_ACCEPTABLE_TYPES : S_OK;
}

// Pause, Run and Stop come from the graph's thread, one at a time.

STDMETHODIMP TestCameraFilter::Pause() {
    // A camera held by another program cannot even be prepared.
    if (device_.fault == Fault::InUse && State() == State_Stopped) return kDeviceInUse;
    // A cycle of JPEGs takes seconds to encode on a loaded machine: it is
    // made while the camera readies itself, before the stream starts, so
    // that nobody who times the stream from Run counts that as silence. The
    // frame thread does not run yet, so it is the only one here.
    if (State() == State_Stopped && !frame_thread_.joinable()) {
        const DShow::VideoFormat current = Pin().CurrentVideoFormat();
        if (current.format == PixelFormat::MJPEG) prepare_jpegs(current.width, current.height);
    }
    return OutputFilter::Pause();
}

STDMETHODIMP TestCameraFilter::Run(REFERENCE_TIME start) {
    if (device_.fault == Fault::InUse) return kDeviceInUse;
    const HRESULT hr = OutputFilter::Run(start);
    if (SUCCEEDED(hr)) start_streaming();
    return hr;
}

STDMETHODIMP TestCameraFilter::Stop() {
    // Order: tell the thread to end, let the base release it from GetBuffer
    // or Receive (decommit, flush), then wait for it.
    if (stop_event_) SetEvent(stop_event_.get());
    const HRESULT hr = OutputFilter::Stop();
    if (frame_thread_.joinable()) frame_thread_.join();
    return hr;
}

void TestCameraFilter::start_streaming() {
    if (frame_thread_.joinable() || !stop_event_) return;  // already streaming (Run after Pause after Run)
    ResetEvent(stop_event_.get());
    frame_thread_ = std::thread([this] { frame_thread_main(); });
}

// The frame thread: one frame per interval of the current format, paced to
// cumulative deadlines like a camera's clock, stamped in stream time from 0.
void TestCameraFilter::frame_thread_main() {
    std::int64_t k = 0;
    std::int64_t stamp = 0;
    std::int64_t deadline = now_100ns();
    for (;;) {
        const DShow::VideoFormat current = Pin().CurrentVideoFormat();
        std::int64_t interval = current.interval > 0 ? current.interval : kInterval30Fps;

        if (device_.fault == Fault::Lost && k == kFramesBeforeLoss) report_device_lost();
        const bool gone = device_.fault == Fault::Lost && k >= kFramesBeforeLoss;

        // Encoding a cycle of frames takes longer than an interval: the
        // camera's clock starts after it, rather than catching up in a burst.
        const bool jpeg = current.format == PixelFormat::MJPEG;
        if (jpeg && prepare_jpegs(current.width, current.height)) deadline = now_100ns();

        DShow::SampleBuffer sample;
        const bool has_pattern = jpeg || test_pattern_size(current.format, current.width, current.height) != 0;
        if (device_.fault != Fault::Silent && !gone && has_pattern && Pin().AcquireSampleBuffer(&sample)) {
            // The sample's own format: a SetFormat may have come in between.
            const std::size_t size = test_pattern_size(sample.format.format, sample.format.width, sample.format.height);
            if (sample.format.interval > 0) interval = sample.format.interval;
            if (sample.format.format == PixelFormat::MJPEG) {
                if (deliver_jpeg(sample, k)) Pin().DeliverSample(stamp, stamp + interval);
            } else if (size != 0 && size <= sample.capacity) {
                // Stored as the media type says: a bottom-up DIB's bottom row first.
                test_pattern_fill(sample.format.format, sample.format.width, sample.format.height, k, sample.data,
                                  !sample.format.top_down);
                // The pin already set the length of a whole frame of this format.
                const std::size_t length = device_.fault == Fault::ShortFrames ? size / 2 : size;
                if (length != sample.size) Pin().SetSampleLength(length);
                Pin().DeliverSample(stamp, stamp + interval);
            }
        }

        ++k;
        stamp += interval;
        deadline += interval;
        const std::int64_t wait = deadline - now_100ns();
        const DWORD wait_ms = wait > 0 ? static_cast<DWORD>(wait / 10000) : 0;
        if (WaitForSingleObject(stop_event_.get(), wait_ms) != WAIT_TIMEOUT) return;
    }
}

// Frame thread: encodes one cycle of the pattern at this size, unless it has
// one; true when it encoded.
bool TestCameraFilter::prepare_jpegs(std::int32_t width, std::int32_t height) {
    if (width == jpeg_width_ && height == jpeg_height_ && !jpegs_.empty()) return false;
    TestJpegOptions options;
    options.huffman_tables = device_.jpeg_tables == JpegTables::Included;
    jpegs_.clear();
    const std::int64_t cycle = test_jpeg_stream_cycle(device_.jpeg_stream);
    for (std::int64_t k = 0; k < cycle; ++k) {
        jpegs_.push_back(test_stream_jpeg(device_.jpeg_stream, width, height, k, options));
    }
    jpeg_width_ = width;
    jpeg_height_ = height;
    return true;
}

// Frame thread: frame k's JPEG into the sample, cut short where the device
// damages it; false when the sample cannot take it.
bool TestCameraFilter::deliver_jpeg(const DShow::SampleBuffer& sample, std::int64_t k) {
    prepare_jpegs(sample.format.width, sample.format.height);
    const std::vector<std::uint8_t>& jpeg = jpegs_[static_cast<std::size_t>(k) % jpegs_.size()];
    std::size_t length = jpeg.size();
    if (device_.fault == Fault::CorruptJpeg && k % kCorruptJpegEvery == kCorruptJpegEvery - 1) length /= 2;
    if (length == 0 || length > sample.capacity) return false;
    std::memcpy(sample.data, jpeg.data(), length);
    Pin().SetSampleLength(length);
    return true;
}

// What a driver's filter does when its device is unplugged: the graph gets
// EC_DEVICE_LOST with the filter and 0 (removed), and no frame follows.
void TestCameraFilter::report_device_lost() {
    const Microsoft::WRL::ComPtr<IFilterGraph> graph = Graph();
    Microsoft::WRL::ComPtr<IMediaEventSink> events;
    if (!graph || FAILED(graph.As(&events))) return;
    const HRESULT hr = events->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)), 0);
    if (FAILED(hr)) trace_failure("IMediaEventSink::Notify EC_DEVICE_LOST", hr);
}

}  // namespace test_camera
