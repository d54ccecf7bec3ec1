/*
 * Answers the IPin questions that do not depend on a concrete pin, from the filter, direction and
 * name fixed at construction and the peer and media type a derived pin writes under lock_. The two
 * connection queries take that same lock, so they can be called while a connection is being made
 * or dropped. Stream control is decided by direction alone, and receive_each turns a batch into
 * single Receive calls.
 */
#include "dshow/pin_base.h"

#include "common/win/com_util.h"
#include "dshow/filter_base.h"

namespace DShow {

PinBase::PinBase(FilterBase& filter, PIN_DIRECTION direction, const wchar_t* name)
    : filter_(filter), direction_(direction), name_(name) {}

IUnknown& PinBase::Owner() {
    return filter_;
}

STDMETHODIMP PinBase::Connect(IPin*, const AM_MEDIA_TYPE*) {
    return E_UNEXPECTED;
}

STDMETHODIMP PinBase::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) {
    return E_UNEXPECTED;
}

STDMETHODIMP PinBase::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    // Held through the AddRef: if it ended after the read, a disconnect on another thread could
    // release the peer before the caller's reference is taken.
    std::lock_guard lock(lock_);
    *pin = peer_.Get();
    if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

STDMETHODIMP PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    std::lock_guard lock(lock_);
    if (!peer_) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return copy_media_type(type, *connection_type_.get());
}

STDMETHODIMP PinBase::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = &filter_;
    info->pFilter->AddRef();
    info->dir = direction_;
    copy_name(info->achName, name_);
    return S_OK;
}

STDMETHODIMP PinBase::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

STDMETHODIMP PinBase::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    *id = task_mem_string(name_);
    return *id ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP PinBase::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP PinBase::EndOfStream() {
    return direction_ == PINDIR_INPUT ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP PinBase::BeginFlush() {
    return direction_ == PINDIR_INPUT ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP PinBase::EndFlush() {
    return direction_ == PINDIR_INPUT ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP PinBase::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
    return S_OK;
}

HRESULT receive_each(IMemInputPin& pin, IMediaSample** samples, long count, long* processed) {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = pin.Receive(samples[*processed]);
        // The sample that stops the batch is not counted: if the third of five returns S_FALSE,
        // processed is 2 and S_FALSE is returned. A count of zero gives S_OK.
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

}  // namespace DShow
