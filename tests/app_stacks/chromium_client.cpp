/*
 * Finds the video inputs, reads what one camera offers, picks the closest entry to a request and
 * streams it through a DirectShow graph. The moniker kept by chromium_list_devices is what Init
 * binds; Init then builds the graph and fills capabilities_. AllocateAndStart chooses from that
 * list, so it needs a successful Init first, and passes the entry's GetStreamCaps position and a
 * frame interval on to the connection before running the graph. StopAndDeAllocate acts only while
 * capturing_ is set, and takes the two pins apart again.
 */
#include "tests/app_stacks/chromium_client.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iterator>

#include "common/win/com_util.h"
#include "common/win/scoped_variant.h"
#include "tests/step_deadline.h"

using Microsoft::WRL::ComPtr;

namespace app_stacks {
namespace {

// Reference time counts 100 ns units. Being a float, this makes the divisions below float
// divisions: an interval of 333333 gives about 30.00003 fps, not exactly 30.
constexpr float kSecondsToReferenceTime = 10'000'000;

// Names a browser never opens (adapters known to crash it), compared at the
// start of the name, case aside.
constexpr const wchar_t* kBlockedNamePrefixes[] = {
    L"Google Camera Adapter",  L"IP Camera [JPEG/MJPEG]", L"CyberLink Webcam Splitter", L"EpocCam",
    L"eBUS DirectShow Source",
};

bool starts_with_ignoring_case(const std::wstring& text, const wchar_t* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != L'\0'; ++i) {
        // The length test must come before text[i] is read. A name shorter than the prefix fails
        // here: "Epoc" does not match "EpocCam", while "epoccam 2" does.
        if (i >= text.size() || std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    }
    return true;
}

bool blocked(const std::wstring& name) {
    return std::any_of(std::begin(kBlockedNamePrefixes), std::end(kBlockedNamePrefixes),
                       [&](const wchar_t* prefix) { return starts_with_ignoring_case(name, prefix); });
}

// The pixel format a browser makes of a subtype; Unknown skips the entry
// (NV12 among them: the DirectShow path has no entry for it).
PixelFormat browser_pixel_format(const GUID& subtype) {
    if (subtype == DShow::kSubtypeI420 || subtype == DShow::kSubtypeIYUV) return PixelFormat::I420;
    if (subtype == MEDIASUBTYPE_RGB24) return PixelFormat::RGB24;
    // Both have four bytes per pixel; the alpha of ARGB32 is dropped by treating it as XRGB.
    if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32) return PixelFormat::XRGB;
    if (subtype == DShow::kSubtypeYUY2) return PixelFormat::YUY2;
    if (subtype == DShow::kSubtypeMJPG) return PixelFormat::MJPEG;
    // HDYC has the byte order of UYVY and differs in its colour matrix, so both become one format.
    if (subtype == DShow::kSubtypeUYVY || subtype == DShow::kSubtypeHDYC) return PixelFormat::UYVY;
    return PixelFormat::Unknown;
}

// The browser's order of preference among formats otherwise equal.
int preference_rank(PixelFormat format) {
    constexpr PixelFormat order[] = {PixelFormat::I420, PixelFormat::YV12,  PixelFormat::NV12, PixelFormat::UYVY,
                                     PixelFormat::YUY2, PixelFormat::RGB24, PixelFormat::XRGB, PixelFormat::MJPEG};
    // A format missing from the table, Unknown for instance, gets the end position 8 and so ranks
    // behind MJPEG at 7.
    const auto* found = std::find(std::begin(order), std::end(order), format);
    return static_cast<int>(found - std::begin(order));
}

// A strict "closer than": it is false for two equal entries, which chromium_best_capability relies
// on. Each distance decides alone before the next is looked at. For 640x480, an entry of 1920x480
// beats one of 640x360, because a height distance of 0 against 120 settles it before the width
// counts.
bool better(const ChromiumRequest& requested, const ChromiumCapability& lhs, const ChromiumCapability& rhs) {
    const int height_lhs = std::abs(lhs.height - requested.height);
    const int height_rhs = std::abs(rhs.height - requested.height);
    if (height_lhs != height_rhs) return height_lhs < height_rhs;
    const int width_lhs = std::abs(lhs.width - requested.width);
    const int width_rhs = std::abs(rhs.width - requested.width);
    if (width_lhs != width_rhs) return width_lhs < width_rhs;
    const float rate_lhs = std::fabs(lhs.frame_rate - requested.frame_rate);
    const float rate_rhs = std::fabs(rhs.frame_rate - requested.frame_rate);
    // The distances are compared exactly, so tiny differences outweigh the pixel format. Asked for
    // 30, an entry made from interval 333333 (30.00003) beats one from 333334 (29.99994), whatever
    // their formats.
    if (rate_lhs != rate_rhs) return rate_lhs < rate_rhs;
    return preference_rank(lhs.format) < preference_rank(rhs.format);
}

// GetPinCapabilityList: one GetStreamCaps result other than S_OK ends the
// whole list, as the browser reads it.
std::vector<ChromiumCapability> list_capabilities(IBaseFilter* camera, IPin* pin, bool* has_video_control) {
    std::vector<ChromiumCapability> list;
    ComPtr<IAMStreamConfig> config;
    // An empty list is the only sign of failure here; Init turns it into E_FAIL.
    if (FAILED(pin->QueryInterface(IID_PPV_ARGS(&config)))) return list;
    ComPtr<IAMVideoControl> video_control;
    *has_video_control = SUCCEEDED(camera->QueryInterface(IID_PPV_ARGS(&video_control)));
    int count = 0;
    int size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return list;
    // The camera states how large its caps structure is. The minimum of 1 keeps data() a real
    // buffer for a size of 0 and stops a negative size from becoming a huge unsigned one.
    std::vector<BYTE> caps(static_cast<std::size_t>(std::max(size, 1)));
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* raw = nullptr;
        const HRESULT hr = config->GetStreamCaps(i, &raw, caps.data());
        // Wrapped before the result is looked at, so that the return and both continues below need
        // no cleanup of their own.
        const DShow::TaskMemMediaType type(raw);
        // Entries gathered so far are kept: if position 5 fails, those from positions 0 to 4 are
        // still returned.
        if (hr != S_OK || !type) return list;
        if (type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo ||
            type->cbFormat < sizeof(VIDEOINFOHEADER) || type->pbFormat == nullptr) {
            continue;
        }
        ChromiumCapability entry;
        // The position in GetStreamCaps, not in this list. The two drift apart as soon as an entry
        // is skipped or has several rates, and set_and_connect needs this one.
        entry.index = i;
        entry.format = browser_pixel_format(type->subtype);
        if (entry.format == PixelFormat::Unknown) continue;
        VIDEOINFOHEADER header;
        // The size was checked above; copying avoids reading a byte block through a pointer that
        // may not be aligned for the structure.
        std::memcpy(&header, type->pbFormat, sizeof header);
        entry.width = header.bmiHeader.biWidth;
        entry.height = header.bmiHeader.biHeight;

        std::vector<float> rates;
        if (video_control) {
            LONG listed = 0;
            LONGLONG* intervals_raw = nullptr;
            const SIZE dimensions{entry.width, entry.height};
            const HRESULT rate_hr = video_control->GetFrameRateList(pin, i, dimensions, &listed, &intervals_raw);
            const DShow::ScopedCoMem<LONGLONG> intervals(intervals_raw);
            // S_FALSE from some drivers comes with nothing usable.
            if (rate_hr == S_OK && listed > 0 && intervals) {
                for (LONG k = 0; k < listed; ++k) {
                    // Zero and negative intervals are left out, which also keeps the division from
                    // meeting a zero.
                    if (intervals.get()[k] > 0) rates.push_back(kSecondsToReferenceTime / intervals.get()[k]);
                }
            }
        }
        // The type's own interval counts only when the control gave no usable rate, either because
        // it is absent or because its list was refused or held nothing positive.
        if (rates.empty() && header.AvgTimePerFrame > 0) {
            rates.push_back(kSecondsToReferenceTime / static_cast<float>(header.AvgTimePerFrame));
        }
        // A rate of 0 keeps an entry without timing in the list; AllocateAndStart later turns it
        // into an interval of 0.
        if (rates.empty()) rates.push_back(0.0f);
        // One entry per rate, all with the same index: position 3 with 30 and 15 fps yields two
        // entries of index 3.
        for (float rate : rates) {
            entry.frame_rate = rate;
            list.push_back(entry);
        }
    }
    return list;
}

}  // namespace

// As video_capture_device_factory_win.cc's GetDevicesInfoDirectShow names
// and identifies each device before any filter is made.
std::vector<ChromiumDevice> chromium_list_devices() {
    std::vector<ChromiumDevice> devices;
    for_each_video_input([&](IMoniker* moniker, IPropertyBag* bag) {
        ScopedVariant name;
        HRESULT hr = bag->Read(L"Description", name.get(), nullptr);
        if (FAILED(hr)) hr = bag->Read(L"FriendlyName", name.get(), nullptr);
        // A device without a readable text name is passed over; returning true goes on to the next
        // one.
        if (FAILED(hr) || name.get()->vt != VT_BSTR) return true;
        ChromiumDevice device;
        device.name = name.text();
        if (blocked(device.name)) return true;
        ScopedVariant path;
        hr = bag->Read(L"DevicePath", path.get(), nullptr);
        device.id = SUCCEEDED(hr) && path.get()->vt == VT_BSTR ? path.text() : device.name;
        // The ComPtr takes its own reference, so the moniker outlives this walk and Init can bind
        // it later.
        device.moniker = moniker;
        devices.push_back(std::move(device));
        return true;
    });
    return devices;
}

// capability_list_win.cc's GetBestMatchedCapability: the first of equals wins.
const ChromiumCapability* chromium_best_capability(const std::vector<ChromiumCapability>& capabilities,
                                                   const ChromiumRequest& request) {
    if (capabilities.empty()) return nullptr;
    // Points into the caller's vector, so the result holds only as long as that vector is left
    // unchanged.
    const ChromiumCapability* best = &capabilities.front();
    for (const ChromiumCapability& entry : capabilities) {
        if (better(request, entry, *best)) best = &entry;
    }
    return best;
}

// The formats in takes are exactly those browser_pixel_format can return besides Unknown, so a
// chosen entry is always one the sink takes. A subtype added there needs its format here too.
// MJPEG is taken but not offered.
SinkHabits chromium_sink_habits() {
    SinkHabits habits;
    habits.name = L"Browser sink";
    habits.takes = {PixelFormat::I420,  PixelFormat::YUY2,  PixelFormat::UYVY,
                    PixelFormat::MJPEG, PixelFormat::RGB24, PixelFormat::XRGB};
    habits.offers = {PixelFormat::I420, PixelFormat::YUY2, PixelFormat::UYVY, PixelFormat::RGB24, PixelFormat::XRGB};
    habits.query_accept = QueryAcceptAnswer::AlwaysFalse;
    habits.own_allocator = false;
    habits.follows_sample_types = false;
    habits.forbids_segment_and_id = true;
    habits.refuses_short_samples = true;
    return habits;
}

// VideoCaptureDeviceWin::Init, on a filter bound anew from the moniker
// (CreateDeviceFilterDirectShow): its capabilities are read from this object.
HRESULT ChromiumCapture::Init(const ChromiumDevice& device) {
    const test_steps::StepDeadline deadline("Chromium Init");
    ComPtr<IBaseFilter> camera;
    HRESULT hr = device.moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&camera));
    if (FAILED(hr)) return fail("BindToObject", hr);
    // The local pointer is empty after this move; the steps below use camera_ and capture_pin_
    // instead.
    hr = build_graph(std::move(camera), nullptr, chromium_sink_habits(), nullptr);
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&capture_builder_));
    if (FAILED(hr)) return fail("CaptureGraphBuilder2", hr);
    // The builder has to know the graph before FindInterface is called on it.
    hr = capture_builder_->SetFiltergraph(graph_.Get());
    if (FAILED(hr)) return fail("SetFiltergraph", hr);
    // The browser asks for the interleaved stream first; a camera has none.
    ComPtr<IAMStreamConfig> ignored;
    // Only the calls matter: the camera sees the same queries as from a browser, and neither the
    // interface found nor a failure of the second query is used.
    if (FAILED(capture_builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera_.Get(),
                                               IID_IAMStreamConfig,
                                               reinterpret_cast<void**>(ignored.GetAddressOf())))) {
        capture_builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera_.Get(), IID_IAMStreamConfig,
                                        reinterpret_cast<void**>(ignored.ReleaseAndGetAddressOf()));
    }
    // Read from the filter object already in the graph, so the positions belong to the very pin
    // that AllocateAndStart sets.
    capabilities_ = list_capabilities(camera_.Get(), capture_pin_.Get(), &has_video_control_);
    if (capabilities_.empty()) return fail("capability list", E_FAIL);
    return S_OK;
}

// VideoCaptureDeviceWin::AllocateAndStart: the rate is the lower of the
// asked and the entry's; the sink learns the format before the connection.
HRESULT ChromiumCapture::AllocateAndStart(const ChromiumRequest& request) {
    const test_steps::StepDeadline deadline("Chromium AllocateAndStart");
    const ChromiumCapability* found = chromium_best_capability(capabilities_, request);
    if (found == nullptr) return fail("best capability", E_FAIL);
    // A copy, so chosen() does not depend on the list afterwards.
    chosen_ = *found;
    // Asked 30 with an entry of 60 gives 30, and with an entry of 15 gives 15. At 30 the interval
    // is 333333 after truncation; a rate of 0 gives interval 0 instead of a division by zero.
    const float frame_rate = std::min(request.frame_rate, chosen_.frame_rate);
    const REFERENCE_TIME interval =
        frame_rate > 0 ? static_cast<REFERENCE_TIME>(kSecondsToReferenceTime / frame_rate) : 0;
    HRESULT hr = set_and_connect(chosen_.index, interval);
    if (FAILED(hr)) return hr;
    hr = control_->Pause();
    if (FAILED(hr)) return fail("Pause", hr);
    hr = control_->Run();
    if (FAILED(hr)) return fail("Run", hr);
    // Set only after Run has succeeded, since StopAndDeAllocate takes it as the sign that there is
    // a stream to stop.
    capturing_ = true;
    return S_OK;
}

// VideoCaptureDeviceWin::StopAndDeAllocate.
HRESULT ChromiumCapture::StopAndDeAllocate() {
    const test_steps::StepDeadline deadline("Chromium StopAndDeAllocate");
    // S_FALSE is a success code, so stopping twice, or before any start, does no harm to a caller
    // that tests with FAILED.
    if (!capturing_) return S_FALSE;
    const HRESULT hr = control_->Stop();
    if (FAILED(hr)) return fail("Stop", hr);
    // The graph must be stopped first, as DirectShow does not disconnect pins of a running filter.
    // Disconnect acts on one end only, hence a call for each pin. If Stop fails, capturing_ stays
    // true and the call can be repeated.
    graph_->Disconnect(capture_pin_.Get());
    graph_->Disconnect(sink_->InputPin());
    capturing_ = false;
    return S_OK;
}

}  // namespace app_stacks
