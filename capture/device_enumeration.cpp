/*
 * Walks the system's video input category and reads the formats a camera's pin offers.
 * ListVideoDevices runs the whole path: it collects monikers with their names, binds each one to
 * its filter, picks a pin, and turns that pin's stream capabilities into FormatCaps. A failure in
 * one device or one entry does not end the walk: the device is listed with less detail, the entry
 * is left out. Nothing is kept between calls; results live in the caller's vectors and in COM
 * references.
 */
#include "capture/device_enumeration.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/win/com_util.h"
#include "common/win/scoped_variant.h"
#include "common/win/trace.h"

namespace DShow {
namespace {

using Microsoft::WRL::ComPtr;

// Empty where the property is missing or not text: a device without a
// DevicePath is ordinary, so a failed read leaves no trace.
std::wstring read_text_property(IPropertyBag* bag, const wchar_t* property) {
    ScopedVariant value;
    if (FAILED(bag->Read(property, value.get(), nullptr))) return {};
    return value.text();
}

// A filter registered in the category names its class in the property bag;
// what the filter is matters more than what it is called.
CLSID read_clsid_property(IPropertyBag* bag) {
    const std::wstring text = read_text_property(bag, L"CLSID");
    CLSID clsid = GUID_NULL;
    // Returns GUID_NULL itself rather than clsid, so the result does not depend on what a failed
    // parse left there.
    if (text.empty() || FAILED(CLSIDFromString(text.c_str(), &clsid))) return GUID_NULL;
    return clsid;
}

std::wstring display_name(IMoniker* moniker) {
    ComPtr<IBindCtx> context;
    HRESULT hr = CreateBindCtx(0, &context);
    if (FAILED(hr)) {
        trace_failure("CreateBindCtx for a camera's display name", hr);
        return {};
    }
    LPOLESTR raw = nullptr;
    hr = moniker->GetDisplayName(context.Get(), nullptr, &raw);
    if (FAILED(hr) || !raw) {
        trace_failure("IMoniker::GetDisplayName of a camera", FAILED(hr) ? hr : E_POINTER);
        return {};
    }
    // The caller must free the string GetDisplayName hands out; the return value copies the text
    // before this owner releases it.
    const ScopedCoMem<wchar_t> name(raw);
    return name.get();
}

// A pin without IKsPropertySet, or one whose answer is not exactly one GUID long, counts as no
// capture pin. find_capture_pin may still take it as its fallback.
bool is_capture_pin(IPin* pin) {
    ComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IID_PPV_ARGS(&properties)))) return false;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    return SUCCEEDED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                                     &returned)) &&
           returned == sizeof(category) && category == PIN_CATEGORY_CAPTURE;
}

// Drivers leave parts of VIDEO_STREAM_CONFIG_CAPS at zero; the entry's own
// media type fills what they left out.
FormatCaps format_caps_of(const VIDEO_STREAM_CONFIG_CAPS& config, const VideoFormat& own) {
    FormatCaps caps;
    caps.format = own.format;
    // Signs are dropped before the comparisons, so a height of -480 counts as 480.
    const LONG min_width = std::labs(config.MinOutputSize.cx);
    const LONG min_height = std::labs(config.MinOutputSize.cy);
    const LONG max_width = std::labs(config.MaxOutputSize.cx);
    const LONG max_height = std::labs(config.MaxOutputSize.cy);
    // The size range is taken whole or not at all. A minimum of 640x480 with a maximum of 0x0
    // fails here, and an entry whose own type is 1280x720 then gets 1280x720 as both minimum and
    // maximum.
    if (min_width > 0 && min_height > 0 && max_width >= min_width && max_height >= min_height) {
        caps.minWidth = min_width;
        caps.minHeight = min_height;
        caps.maxWidth = max_width;
        caps.maxHeight = max_height;
        caps.widthStep = std::max(config.OutputGranularityX, 0);
        caps.heightStep = std::max(config.OutputGranularityY, 0);
    } else {
        caps.minWidth = caps.maxWidth = own.width;
        caps.minHeight = caps.maxHeight = own.height;
    }
    if (config.MinFrameInterval > 0) {
        caps.minInterval = config.MinFrameInterval;
        // Keeps the range from being inverted: a minimum of 333333 with a maximum of 0 becomes
        // 333333 to 333333.
        caps.maxInterval = std::max(config.MaxFrameInterval, config.MinFrameInterval);
    } else {
        caps.minInterval = caps.maxInterval = std::max<std::int64_t>(own.interval, 0);
    }
    return caps;
}

}  // namespace

HRESULT enumerate_video_devices(std::vector<DeviceMoniker>* devices) {
    devices->clear();
    ComPtr<ICreateDevEnum> system_enumerator;
    HRESULT hr =
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&system_enumerator));
    if (FAILED(hr)) return traced("CoCreateInstance CLSID_SystemDeviceEnum", hr);
    ComPtr<IEnumMoniker> monikers;
    hr = system_enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    // S_FALSE passes for success and comes with a null enumerator, so it must be tested before the
    // null check below, which would report an empty category as E_POINTER.
    if (hr == S_FALSE) return S_OK;  // the category is empty
    if (FAILED(hr)) return traced("ICreateDevEnum::CreateClassEnumerator video input", hr);
    if (!monikers) return traced("ICreateDevEnum::CreateClassEnumerator video input", E_POINTER);
    for (;;) {
        ComPtr<IMoniker> moniker;
        if (monikers->Next(1, &moniker, nullptr) != S_OK || !moniker) break;
        DeviceMoniker device;
        ComPtr<IPropertyBag> properties;
        const HRESULT stored = moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&properties));
        if (FAILED(stored)) {
            trace_failure("IMoniker::BindToStorage of a camera", stored);
        } else {
            device.name = read_text_property(properties.Get(), L"FriendlyName");
            device.path = read_text_property(properties.Get(), L"DevicePath");
            device.clsid = read_clsid_property(properties.Get());
        }
        // Covers both a missing DevicePath and a property bag that could not be opened; in the
        // latter case the device is still listed, with an empty name and a null class. It has to
        // come before the moniker is moved away.
        if (device.path.empty()) device.path = display_name(moniker.Get());
        device.moniker = std::move(moniker);
        devices->push_back(std::move(device));
    }
    return S_OK;
}

ComPtr<IPin> find_capture_pin(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    ComPtr<IPin> fallback;
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, &pin, nullptr) != S_OK || !pin) break;
        PIN_DIRECTION direction;
        if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
        if (is_capture_pin(pin.Get())) return pin;
        ComPtr<IAMStreamConfig> config;
        // Only the first such pin is remembered, and the walk goes on because a later pin may
        // carry the capture category, which wins over it.
        if (!fallback && SUCCEEDED(pin.As(&config))) fallback = pin;
    }
    return fallback;
}

HRESULT read_stream_caps(IAMStreamConfig* config, std::vector<StreamCap>* caps) {
    caps->clear();
    if (!config) return E_POINTER;
    int count = 0;
    int size = 0;
    const HRESULT hr = config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr)) return traced("IAMStreamConfig::GetNumberOfCapabilities of the camera", hr);
    if (count < 0) return traced("IAMStreamConfig::GetNumberOfCapabilities of the camera", E_UNEXPECTED);
    // Room for what the pin says it writes, and never less than the record
    // we read back, so a pin that reports a short size cannot make us read
    // past the buffer.
    std::vector<unsigned char> buffer(std::max<std::size_t>(std::max(size, 0), sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    for (int i = 0; i < count; ++i) {
        // Cleared for each entry, so fields a driver leaves unwritten read as zero, which
        // format_caps_of treats as left out, and not as the previous entry's values.
        std::fill(buffer.begin(), buffer.end(), 0);
        AM_MEDIA_TYPE* raw = nullptr;
        const HRESULT entry_hr = config->GetStreamCaps(i, &raw, buffer.data());
        if (FAILED(entry_hr) || !raw) {
            trace_failure("IAMStreamConfig::GetStreamCaps of the camera", FAILED(entry_hr) ? entry_hr : E_POINTER);
            continue;
        }
        // The caller owns the type GetStreamCaps hands out, so it gets its owner before the check
        // below can skip the entry.
        const TaskMemMediaType type(raw);
        StreamCap entry;
        // Skipped entries close the gap: if the second of three is unreadable, caps[1] is the
        // pin's third entry. Positions in the list are therefore not indexes for GetStreamCaps.
        if (!parse_video_media_type(*type, &entry.own) || !entry.type.Assign(*type)) continue;
        VIDEO_STREAM_CONFIG_CAPS config_caps;
        // Copied out of the byte buffer rather than cast, so the buffer's type and alignment do
        // not matter.
        std::memcpy(&config_caps, buffer.data(), sizeof(config_caps));
        entry.caps = format_caps_of(config_caps, entry.own);
        caps->push_back(std::move(entry));
    }
    return S_OK;
}

HRESULT ListVideoDevices(std::vector<CaptureDeviceInfo>& devices) {
    devices.clear();
    std::vector<DeviceMoniker> monikers;
    const HRESULT enumerated = enumerate_video_devices(&monikers);
    for (DeviceMoniker& device : monikers) {
        CaptureDeviceInfo info;
        // Moving the strings out is fine because the moniker list is local and only device.moniker
        // is used after this.
        info.name = std::move(device.name);
        info.path = std::move(device.path);
        info.clsid = device.clsid;
        // A device that cannot be opened now (held by another program, a
        // broken driver) is still listed, with no formats: users see it
        // exists rather than have it silently missing.
        ComPtr<IBaseFilter> filter;
        const HRESULT bound = device.moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
        if (FAILED(bound)) {
            trace_failure("IMoniker::BindToObject of a listed camera", bound);
        } else {
            ComPtr<IAMStreamConfig> config;
            const ComPtr<IPin> pin = find_capture_pin(filter.Get());
            std::vector<StreamCap> caps;
            // A device with no usable pin, no IAMStreamConfig or unreadable capabilities falls
            // through with empty caps and is still added below.
            if (pin && SUCCEEDED(pin.As(&config)) && SUCCEEDED(read_stream_caps(config.Get(), &caps))) {
                for (const StreamCap& entry : caps) info.caps.push_back(entry.caps);
            }
        }
        devices.push_back(std::move(info));
    }
    // Handed back only now, so devices found before a failure are listed too.
    return enumerated;
}

}  // namespace DShow
