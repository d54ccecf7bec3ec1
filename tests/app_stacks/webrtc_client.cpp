/*
 * Opens a camera by its id text in two separate stages, each with a filter object of its own.
 * webrtc_devices supplies the id, webrtc_capability_map lists what that camera offers on a
 * temporary filter, and WebRtcCapture::Init finds the camera again by the same id and opens a
 * position from that map. Init does not list again, so id and map must come from the same camera.
 * After Init the graph is connected and paused; StartCapture and StopCapture only move it between
 * running and paused.
 */
#include "tests/app_stacks/webrtc_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/win/com_util.h"
#include "common/win/scoped_variant.h"
#include "tests/step_deadline.h"

using Microsoft::WRL::ComPtr;

namespace app_stacks {
namespace {

// The result goes out through hr because an empty string alone could also be a property that
// exists but is empty.
std::wstring read_text(IPropertyBag* bag, const wchar_t* name, HRESULT* hr) {
    ScopedVariant value;
    *hr = bag->Read(name, value.get(), nullptr);
    return SUCCEEDED(*hr) ? value.text() : std::wstring();
}

// GetDeviceFilter: the first device whose id (its path, else its name)
// starts with the one asked for; a new filter object on every call.
ComPtr<IBaseFilter> device_filter(const std::wstring& id) {
    // Stays null when no device matches, which the callers receive as the result.
    ComPtr<IBaseFilter> filter;
    for_each_video_input([&](IMoniker* moniker, IPropertyBag* bag) {
        HRESULT hr = S_OK;
        std::wstring text = read_text(bag, L"DevicePath", &hr);
        if (FAILED(hr)) text = read_text(bag, L"Description", &hr);
        if (FAILED(hr)) text = read_text(bag, L"FriendlyName", &hr);
        // A prefix test: only the first id.size() characters of the text are compared, so a text
        // shorter than the id never matches, and a longer one with the same start does. With
        // several matches, the first in the walk wins.
        if (FAILED(hr) || text.compare(0, id.size(), id) != 0) return true;
        // The walk ends even if this bind fails; the filter is then null, as if no device had
        // matched.
        moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
        return false;
    });
    return filter;
}

// Unlike the browser's table this one has no 32-bit RGB, so such entries get Unknown and never
// reach the map.
PixelFormat engine_video_type(const GUID& subtype) {
    if (subtype == DShow::kSubtypeI420 || subtype == DShow::kSubtypeIYUV) return PixelFormat::I420;
    if (subtype == MEDIASUBTYPE_RGB24) return PixelFormat::RGB24;
    if (subtype == DShow::kSubtypeYUY2) return PixelFormat::YUY2;
    if (subtype == MEDIASUBTYPE_RGB565) return PixelFormat::Unknown;  // taken, but no format of ours
    if (subtype == DShow::kSubtypeMJPG) return PixelFormat::MJPEG;
    if (subtype == DShow::kSubtypeUYVY || subtype == DShow::kSubtypeHDYC) return PixelFormat::UYVY;
    return PixelFormat::Unknown;
}

// The header of a type's VIDEOINFOHEADER or VIDEOINFOHEADER2; false for
// any other format block.
bool read_header(const AM_MEDIA_TYPE& type, BITMAPINFOHEADER* header, REFERENCE_TIME* interval) {
    // Each branch checks cbFormat against its own structure before copying. Two branches are
    // needed because bmiHeader lies further into VIDEOINFOHEADER2 than into VIDEOINFOHEADER. When
    // this returns false, neither output has been written.
    if (type.pbFormat == nullptr) return false;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER info;
        std::memcpy(&info, type.pbFormat, sizeof info);
        *header = info.bmiHeader;
        *interval = info.AvgTimePerFrame;
        return true;
    }
    if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 info;
        std::memcpy(&info, type.pbFormat, sizeof info);
        *header = info.bmiHeader;
        *interval = info.AvgTimePerFrame;
        return true;
    }
    return false;
}

}  // namespace

// DeviceInfoDS::GetDeviceInfo's walk of the category.
std::vector<WebRtcDevice> webrtc_devices() {
    std::vector<WebRtcDevice> devices;
    for_each_video_input([&](IMoniker*, IPropertyBag* bag) {
        HRESULT hr = S_OK;
        WebRtcDevice device;
        device.name = read_text(bag, L"Description", &hr);
        if (FAILED(hr)) device.name = read_text(bag, L"FriendlyName", &hr);
        // A device drops out if neither name can be read, or if "(VFW)" stands anywhere in the
        // name, not just at its end.
        if (FAILED(hr) || device.name.find(L"(VFW)") != std::wstring::npos) return true;
        const std::wstring path = read_text(bag, L"DevicePath", &hr);
        // Path first, then name: the same order in which device_filter reads its text, so that an
        // id from here finds its device again. Change both together.
        device.id = SUCCEEDED(hr) ? path : device.name;
        devices.push_back(std::move(device));
        return true;
    });
    return devices;
}

// DeviceInfoDS::CreateCapabilityMap. The rate list of IAMVideoControl is
// asked while it keeps answering S_OK; after one refusal the entries' own
// AvgTimePerFrame counts, as in the engine.
HRESULT webrtc_capability_map(const std::wstring& id, std::vector<WebRtcCapability>* out) {
    // Cleared first so that an early failure does not leave entries of another camera behind.
    out->clear();
    // Held only until this function returns; what goes into the map are plain numbers, not
    // interfaces of this object.
    const ComPtr<IBaseFilter> camera = device_filter(id);
    if (!camera) return E_FAIL;
    // The map takes the first output pin, whatever its category.
    ComPtr<IPin> pin;
    {
        ComPtr<IEnumPins> pins;
        if (FAILED(camera->EnumPins(&pins))) return E_FAIL;
        // Ends at the first output pin, or when Next has no more pins to give; input pins are
        // passed over.
        for (ComPtr<IPin> each; pins->Next(1, &each, nullptr) == S_OK; each.Reset()) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            if (SUCCEEDED(each->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
                pin = each;
                break;
            }
        }
    }
    if (!pin) return E_FAIL;
    ComPtr<IAMStreamConfig> config;
    HRESULT hr = pin.As(&config);
    if (FAILED(hr)) return hr;
    ComPtr<IAMVideoControl> video_control;
    // Kept as a running state, not just a one-time check: it starts as the result of this query
    // and is overwritten by each GetFrameRateList call below.
    HRESULT video_control_hr = camera.As(&video_control);
    int count = 0;
    int size = 0;
    hr = config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr)) return hr;
    VIDEO_STREAM_CONFIG_CAPS caps{};

    // VIDEOINFOHEADER is preferred unless only VIDEOINFOHEADER2 (or an
    // interlaced one) is offered.
    bool has_info = false;
    bool has_info2 = false;
    // A pass of its own, because which header kind to keep must be known before the first entry is
    // stored. A position that fails is merely skipped here; the second pass is the one that
    // reports it.
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* raw = nullptr;
        if (config->GetStreamCaps(i, &raw, reinterpret_cast<BYTE*>(&caps)) != S_OK) continue;
        const DShow::TaskMemMediaType type(raw);
        has_info |= type->majortype == MEDIATYPE_Video && type->formattype == FORMAT_VideoInfo;
        has_info2 |= type->majortype == MEDIATYPE_Video && type->formattype == FORMAT_VideoInfo2;
    }
    // A camera offering both kinds gets VIDEOINFOHEADER, and its VIDEOINFOHEADER2 entries are then
    // skipped. With neither kind every entry is skipped, and the map comes back empty with S_OK.
    const GUID preferred = has_info2 && !has_info ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;

    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* raw = nullptr;
        hr = config->GetStreamCaps(i, &raw, reinterpret_cast<BYTE*>(&caps));
        const DShow::TaskMemMediaType type(raw);
        // S_FALSE is not a FAILED code, so it is turned into E_FAIL. Entries stored before this
        // point remain in out; the browser's list, by contrast, ends here without an error.
        if (hr != S_OK || !type) return FAILED(hr) ? hr : E_FAIL;
        BITMAPINFOHEADER header{};
        REFERENCE_TIME interval = 0;
        if (type->majortype != MEDIATYPE_Video || type->formattype != preferred ||
            !read_header(*type, &header, &interval)) {
            continue;
        }
        WebRtcCapability entry;
        // Skipped types leave gaps, so this can differ from the index in the map. Init passes this
        // value on, not the index.
        entry.position = i;
        entry.width = header.biWidth;
        entry.height = header.biHeight;
        entry.type = engine_video_type(type->subtype);
        if (entry.type == PixelFormat::Unknown) continue;
        // One answer other than S_OK shuts this branch for all later positions too, while entries
        // already stored keep their rate_control.
        if (video_control_hr == S_OK) {
            LONG listed = 0;
            LONGLONG* durations_raw = nullptr;
            video_control_hr =
                video_control->GetFrameRateList(pin.Get(), i, SIZE{entry.width, entry.height}, &listed, &durations_raw);
            const DShow::ScopedCoMem<LONGLONG> durations(durations_raw);
            // Zero means none found yet. Durations of 666666, 0 and 333333 leave 333333, the
            // highest rate, as the zero is ignored.
            LONGLONG shortest = 0;
            for (LONG k = 0; video_control_hr == S_OK && k < listed; ++k) {
                const LONGLONG d = durations.get()[k];
                if (d > 0 && (shortest == 0 || d < shortest)) shortest = d;
            }
            if (video_control_hr == S_OK && listed > 0 && shortest > 0) {
                // Integer division rounds down: 333333 gives 30 fps, but 333334 gives 29, which no
                // longer counts as an exact match for a request of 30.
                entry.max_fps = static_cast<int>(10'000'000 / shortest);
                entry.rate_control = true;
            }
        }
        // Without a usable list the type's own interval counts, and 0 stands for an unknown rate.
        if (!entry.rate_control) entry.max_fps = interval > 0 ? static_cast<int>(10'000'000 / interval) : 0;
        out->push_back(entry);
    }
    return S_OK;
}

// What DeviceInfoImpl::GetBestMatchedCapability ends up with on a camera
// that lists each size in several types at one rate: its last exact match.
int webrtc_best_capability(const std::vector<WebRtcCapability>& map, const WebRtcRequest& request) {
    // There is no break on a match, so the last one stays. If 640x480 at 30 fps is listed as I420,
    // YUY2 and MJPEG at indexes 0, 1 and 2, the result is 2.
    int best = -1;
    for (std::size_t i = 0; i < map.size(); ++i) {
        const WebRtcCapability& c = map[i];
        if (c.width == request.width && c.height == request.height && c.max_fps >= request.max_fps) {
            best = static_cast<int>(i);
        }
    }
    if (best >= 0) return best;
    // Reached only without an exact match. Height decides, then width, and here the first of
    // equals stays. The rate plays no part: asked for 640x480 at 60, a map with that size only at
    // 30 fps gives its first entry of that size. An empty map leaves -1.
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (best < 0) {
            best = static_cast<int>(i);
            continue;
        }
        const WebRtcCapability& c = map[i];
        const WebRtcCapability& b = map[static_cast<std::size_t>(best)];
        const int dh = std::abs(c.height - request.height);
        const int bh = std::abs(b.height - request.height);
        if (dh < bh || (dh == bh && std::abs(c.width - request.width) < std::abs(b.width - request.width))) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The formats in takes are those engine_video_type can return besides Unknown, so the sink accepts
// whatever entry Init chooses. The order in offers differs from the order in takes.
SinkHabits webrtc_sink_habits() {
    SinkHabits habits;
    habits.name = L"SinkFilter";
    habits.takes = {PixelFormat::MJPEG, PixelFormat::I420, PixelFormat::YUY2, PixelFormat::UYVY, PixelFormat::RGB24};
    habits.offers = {PixelFormat::I420, PixelFormat::YUY2, PixelFormat::RGB24, PixelFormat::UYVY, PixelFormat::MJPEG};
    habits.query_accept = QueryAcceptAnswer::Inverted;
    habits.own_allocator = true;
    habits.follows_sample_types = true;
    return habits;
}

// VideoCaptureDS::Init: a filter object of its own, then SetCameraOutput
// (the kept position opened on this object without listing its caps
// again) and Pause.
HRESULT WebRtcCapture::Init(const std::wstring& id, const std::vector<WebRtcCapability>& map,
                            const WebRtcRequest& request) {
    const test_steps::StepDeadline deadline("WebRTC Init");
    HRESULT hr = build_graph(device_filter(id), L"VideoCaptureFilter", webrtc_sink_habits(), L"SinkFilter");
    if (FAILED(hr)) return hr;
    const int best = webrtc_best_capability(map, request);
    // Negative only for an empty map, since any entry at all is good enough for the fallback.
    if (best < 0) return fail("best capability", E_FAIL);
    chosen_ = map[static_cast<std::size_t>(best)];
    // The entry's rate, capped at the requested one: 60 asked down to 30 gives 30, and 15 stays
    // 15. An unknown rate of 0 becomes 30, but without rate_control the interval is still 0; with
    // it, 30 fps gives 333333.
    int max_fps = chosen_.max_fps;
    if (max_fps > request.max_fps) {
        max_fps = request.max_fps;
    } else if (max_fps <= 0) {
        max_fps = 30;
    }
    // Without IAMVideoControl the engine leaves the entry's own rate.
    const REFERENCE_TIME interval =
        max_fps > 0 && chosen_.rate_control ? static_cast<REFERENCE_TIME>(10'000'000.0 / max_fps) : 0;
    hr = set_and_connect(chosen_.position, interval);
    if (FAILED(hr)) return hr;
    // Holding the camera paused keeps other apps off it.
    hr = control_->Pause();
    if (FAILED(hr)) return fail("Pause", hr);
    return S_OK;
}

HRESULT WebRtcCapture::StartCapture() {
    const test_steps::StepDeadline deadline("WebRTC StartCapture");
    // Init has already paused the graph, so this only sets it running; control_ exists only after
    // Init.
    const HRESULT hr = control_->Run();
    return FAILED(hr) ? fail("Run", hr) : S_OK;
}

HRESULT WebRtcCapture::StopCapture() {
    const test_steps::StepDeadline deadline("WebRTC StopCapture");
    // Pausing instead of stopping leaves pins and format as they are, so StartCapture can follow
    // again without another Init.
    const HRESULT hr = control_->Pause();
    return FAILED(hr) ? fail("Pause", hr) : S_OK;
}

}  // namespace app_stacks
