// Connection of the output pin: the format tried, the allocator agreed on,
// and the reconnection a SetFormat of a stopped, connected pin asks for.
// Client threads only.
#include <algorithm>
#include <limits>
#include <utility>

#include "common/win/com_util.h"
#include "common/win/trace.h"
#include "dshow/filter_base.h"
#include "dshow/output_pin.h"

using Microsoft::WRL::ComPtr;

namespace DShow {
namespace {

// Enough for the downstream to hold a frame while the next one is filled.
constexpr long kMinimumBuffers = 3;

bool guid_matches(const GUID& wanted, const GUID& offered) {
    return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(wanted, offered);
}

// A client's partial type (GUID_NULL as a wildcard) against one of ours.
bool partial_type_matches(const AM_MEDIA_TYPE& wanted, const AM_MEDIA_TYPE& offered) {
    return guid_matches(wanted.majortype, offered.majortype) && guid_matches(wanted.subtype, offered.subtype) &&
           guid_matches(wanted.formattype, offered.formattype);
}

bool is_complete_type(const AM_MEDIA_TYPE& type) {
    return !IsEqualGUID(type.majortype, GUID_NULL) && !IsEqualGUID(type.subtype, GUID_NULL) &&
           !IsEqualGUID(type.formattype, GUID_NULL) && type.pbFormat != nullptr && type.cbFormat != 0;
}

}  // namespace

STDMETHODIMP OutputPinImpl::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) {
    if (receive_pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> connecting(connect_lock_);
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (peer_) return VFW_E_ALREADY_CONNECTED;
    }
    if (source().State() != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    if (FAILED(receive_pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }

    // A complete type names the one format to try. Otherwise the format the
    // pin is at comes first; a pin that SetFormat bound tries nothing else,
    // an unbound one then the offered list.
    const bool complete = type != nullptr && is_complete_type(*type);
    std::vector<VideoFormat> candidates;
    if (complete) {
        const std::optional<VideoFormat> format = acceptable_type(*type);
        if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
        candidates.push_back(*format);
    } else {
        candidates.push_back(unconnected_format());
        std::lock_guard<std::mutex> lock(lock_);
        if (!bound_) {
            for (const VideoFormatRange& entry : offered_) {
                if (std::find(candidates.begin(), candidates.end(), entry.preferred) == candidates.end()) {
                    candidates.push_back(entry.preferred);
                }
            }
        }
    }

    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const VideoFormat& format : candidates) {
        MediaType offered;
        if (!build_video_media_type(format, &offered)) {
            continue;
        }
        if (type != nullptr && !complete && !partial_type_matches(*type, *offered.get())) continue;
        const HRESULT allowed = source().CheckConnect(format);
        if (FAILED(allowed)) {
            result = allowed;
            continue;
        }
        const HRESULT hr = try_connect(receive_pin, format);
        if (SUCCEEDED(hr)) return S_OK;
        // The peer took the type but no allocator could be agreed: another
        // type will not help.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED) return hr;
        result = VFW_E_NO_ACCEPTABLE_TYPES;
    }
    return result;
}

HRESULT OutputPinImpl::try_connect(IPin* receive_pin, const VideoFormat& format) {
    MediaType type;
    if (!build_video_media_type(format, &type)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The peer may ask ConnectedTo/ConnectionMediaType while it decides.
    {
        std::lock_guard<std::mutex> lock(lock_);
        peer_ = receive_pin;
        connection_type_ = type;
        connection_ = Connection{};
        connection_.format = format;
    }
    HRESULT hr = receive_pin->ReceiveConnection(static_cast<IPin*>(this), type.get());
    if (hr == S_OK) {
        Connection connection;
        hr = negotiate_allocator(receive_pin, format, &connection);
        if (SUCCEEDED(hr)) {
            std::lock_guard<std::mutex> lock(lock_);
            connection.format = format;
            connection_ = std::move(connection);
            connection_type_ = type;
            last_connected_ = format;
            return S_OK;
        }
        receive_pin->Disconnect();
    } else {
        hr = VFW_E_TYPE_NOT_ACCEPTED;  // any refusal: the caller tries the next type
    }
    std::lock_guard<std::mutex> lock(lock_);
    connection_ = Connection{};
    peer_.Reset();
    connection_type_.Reset();
    return hr;
}

HRESULT OutputPinImpl::negotiate_allocator(IPin* receive_pin, const VideoFormat& format, Connection* connection) {
    ComPtr<IMemInputPin> input;
    if (FAILED(receive_pin->QueryInterface(IID_PPV_ARGS(&input)))) return VFW_E_NO_TRANSPORT;

    const std::size_t size = sample_size_of(format.format, format.width, format.height);
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    ALLOCATOR_PROPERTIES wanted{};
    if (FAILED(input->GetAllocatorRequirements(&wanted))) wanted = ALLOCATOR_PROPERTIES{};
    ALLOCATOR_PROPERTIES request{};
    request.cBuffers = std::max(wanted.cBuffers, kMinimumBuffers);
    request.cbBuffer = std::max(wanted.cbBuffer, static_cast<long>(size));
    request.cbAlign = std::max(wanted.cbAlign, 1L);
    request.cbPrefix = std::max(wanted.cbPrefix, 0L);

    auto agree = [&](IMemAllocator* allocator) -> HRESULT {
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        if (actual.cbBuffer < static_cast<long>(size) || actual.cBuffers < 1) return VFW_E_SIZENOTSET;
        return input->NotifyAllocator(allocator, FALSE);
    };

    ComPtr<IMemAllocator> allocator;
    if (FAILED(input->GetAllocator(&allocator)) || !allocator || FAILED(agree(allocator.Get()))) {
        allocator.Reset();
        HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator));
        if (FAILED(hr)) return traced("CoCreateInstance MemoryAllocator (output pin)", hr);
        hr = agree(allocator.Get());
        if (FAILED(hr)) return hr;
    }
    connection->input = std::move(input);
    connection->allocator = std::move(allocator);
    return S_OK;
}

STDMETHODIMP OutputPinImpl::Disconnect() {
    std::lock_guard<std::recursive_mutex> connecting(connect_lock_);
    if (source().State() != State_Stopped) return VFW_E_NOT_STOPPED;
    Connection old;
    ComPtr<IPin> old_peer;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!peer_) return S_FALSE;
        old = std::move(connection_);
        // Swap: mingw-w64's ComPtr move assignment copies.
        old_peer.Swap(peer_);
        connection_ = Connection{};
        connection_type_.Reset();
    }
    if (old.allocator) old.allocator->Decommit();
    return S_OK;
}

HRESULT OutputPinImpl::reconnect(const VideoFormat& format) {
    MediaType wanted;
    if (!build_video_media_type(format, &wanted)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    ComPtr<IPin> peer;
    std::optional<VideoFormat> old_binding;
    VideoFormat old;
    {
        std::lock_guard<std::mutex> lock(lock_);
        peer = peer_;
        old = connection_.format;
        old_binding = bound_;
        bound_ = format;
    }
    if (!peer) return S_OK;

    // Through the graph when there is one, so it knows of the change; the
    // graph calls Disconnect and Connect on this pin. No lock is held here.
    HRESULT hr = E_NOTIMPL;
    const ComPtr<IFilterGraph> graph = filter_.Graph();
    ComPtr<IFilterGraph2> graph2;
    if (graph && SUCCEEDED(graph.As(&graph2))) hr = graph2->ReconnectEx(static_cast<IPin*>(this), wanted.get());
    if (hr == E_NOTIMPL) {
        peer->Disconnect();
        Disconnect();
        hr = Connect(peer.Get(), wanted.get());
    }
    if (SUCCEEDED(hr)) return S_OK;

    // Put the old connection back, so a refused format costs nothing.
    {
        std::lock_guard<std::mutex> lock(lock_);
        bound_ = old_binding;
    }
    MediaType previous;
    ComPtr<IPin> still_connected;
    if (ConnectedTo(&still_connected) == VFW_E_NOT_CONNECTED && build_video_media_type(old, &previous)) {
        peer->Disconnect();
        if (graph) {
            graph->ConnectDirect(static_cast<IPin*>(this), peer.Get(), previous.get());
        } else {
            Connect(peer.Get(), previous.get());
        }
    }
    return hr;
}

}  // namespace DShow
