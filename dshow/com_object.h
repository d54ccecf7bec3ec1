// IUnknown written once: QueryInterface, AddRef and Release from a list of
// interfaces, for objects with a count of their own (ComObject) and for
// parts that share their owner's count (ComPart, the pins). Windows only.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <strmif.h>
#include <wrl/client.h>

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "common/win/com_util.h"

namespace DShow {

// The IIDs a base of a COM object answers for: its own, and those of the
// interfaces it extends whose vtable it starts with. A base that is a class
// of ours names the interface it stands for by `using Interface = ...`.
template <class Base>
bool answers_for(REFIID riid) {
    if constexpr (requires { typename Base::Interface; }) {
        return answers_for<typename Base::Interface>(riid);
    } else {
        return IsEqualIID(riid, __uuidof(Base));
    }
}
template <>
inline bool answers_for<IBaseFilter>(REFIID riid) {
    return IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) || IsEqualIID(riid, IID_IPersist);
}

// The interface of `self` that answers `riid`, without a reference; the first
// base stands for IUnknown, so every interface leads to the same identity.
template <class First, class... Rest, class Self>
void* find_interface(Self* self, REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown)) return static_cast<IUnknown*>(static_cast<First*>(self));
    if (answers_for<First>(riid)) return static_cast<First*>(self);
    void* found = nullptr;
    ((found = found == nullptr && answers_for<Rest>(riid) ? static_cast<void*>(static_cast<Rest*>(self)) : found), ...);
    return found;
}

// QueryInterface as COM asks: *out null first, a reference only on a match.
template <class First, class... Rest, class Self>
HRESULT query_interface(Self* self, REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = find_interface<First, Rest...>(self, riid);
    if (*out == nullptr) return E_NOINTERFACE;
    static_cast<IUnknown*>(static_cast<First*>(self))->AddRef();
    return S_OK;
}

// QueryInterface over the interfaces it derives from; the two below add the
// reference count.
template <class First, class... Rest>
class ComInterfaces : public First, public Rest... {
public:
    ComInterfaces(const ComInterfaces&) = delete;
    ComInterfaces& operator=(const ComInterfaces&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        return query_interface<First, Rest...>(this, riid, out);
    }

protected:
    template <class... Args>
    explicit ComInterfaces(Args&&... args) : First(std::forward<Args>(args)...) {}
    ~ComInterfaces() = default;
};

// A COM object that answers the interfaces it derives from. Its count starts
// at 1, the reference of whoever made it: made only through a `Create` that
// adopts it into a ComPtr (see make_com_object). Any thread may call it.
template <class First, class... Rest>
class ComObject : public ComInterfaces<First, Rest...> {
public:
    // Both return the count the call left, as COM's tests read them.
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    template <class... Args>
    explicit ComObject(Args&&... args) : ComInterfaces<First, Rest...>(std::forward<Args>(args)...) {}
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// A part of another COM object with an identity of its own (a pin of a
// filter): QueryInterface answers the part's interfaces, AddRef and Release
// go to the owner, so a part never outlives it and never owns it. `First`
// has `IUnknown& Owner()`.
template <class First, class... Rest>
class ComPart : public ComInterfaces<First, Rest...> {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return this->Owner().AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return this->Owner().Release(); }

protected:
    template <class... Args>
    explicit ComPart(Args&&... args) : ComInterfaces<First, Rest...>(std::forward<Args>(args)...) {}
    ~ComPart() = default;
};

// Runs `make` (a `new` expression of a ComObject) and adopts the object's
// first reference; null when memory runs out. Constructors allocate, and no
// exception may cross a COM call.
template <class Make>
auto make_com_object(Make make) -> Microsoft::WRL::ComPtr<std::remove_pointer_t<decltype(make())>> {
    try {
        return adopt_reference(make());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Hands a new object out through a COM out parameter: E_POINTER for a null
// `out`, E_OUTOFMEMORY when there is no object, else S_OK with the object's
// reference now the caller's.
template <class T>
HRESULT hand_out(Microsoft::WRL::ComPtr<T> object, T** out) {
    if (out == nullptr) return E_POINTER;
    *out = object.Detach();
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace DShow
