/*
 * Enumerates the media types an output pin offers, working on a copy of the list taken at
 * creation. Next, Skip and Reset move one position through that copy under a mutex, and Clone
 * duplicates both list and position. Only Reset asks the pin again, so a change in its offer stays
 * unseen until then.
 */
#include "dshow/enum_media_types.h"

#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "dshow/output_pin.h"

namespace DShow {
namespace {

// Starts with one reference, its creator's, and deletes itself when the last is released; the
// private destructor keeps others from deleting it.
class OfferedTypeEnumerator final : public IEnumMediaTypes {
public:
    OfferedTypeEnumerator(OutputPinImpl& pin, std::vector<MediaType> types, std::size_t position)
        : pin_(pin), keep_alive_(pin.AsIPin()), types_(std::move(types)), position_(position) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IEnumMediaTypes)) return E_NOINTERFACE;
        *out = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local, since the members are gone after the delete.
        const LONG count = --references_;
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }

    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (types == nullptr) return E_POINTER;
        // Without `fetched`, a caller asking for several could not tell how many it got.
        if (count > 1 && fetched == nullptr) return E_INVALIDARG;
        ULONG done = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        while (done < count && position_ < types_.size()) {
            types[done] = types_[position_].CreateTaskMemCopy();
            if (types[done] == nullptr) {
                // All or nothing: the caller must not free a partial batch.
                for (ULONG i = 0; i < done; ++i) delete_media_type(types[i]);
                position_ -= done;
                if (fetched) *fetched = 0;
                return E_OUTOFMEMORY;
            }
            ++done;
            ++position_;
        }
        if (fetched) *fetched = done;
        // With one type left, a request for three yields one, `fetched` = 1 and S_FALSE.
        return done == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The position never passes the size, so the subtraction cannot wrap, and comparing with
        // the remainder avoids overflowing the sum. At 3 of 5, Skip(4) exceeds the 2 left: it
        // stops at 5 with S_FALSE.
        const bool all = count <= types_.size() - position_;
        position_ = all ? position_ + count : types_.size();
        return all ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        // Fetched before locking, so the mutex is not held during the call into the pin.
        std::vector<MediaType> fresh = pin_.OfferedMediaTypes();
        std::lock_guard<std::mutex> lock(mutex_);
        types_ = std::move(fresh);
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes** out) override {
        if (out == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        *out = new (std::nothrow) OfferedTypeEnumerator(pin_, types_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~OfferedTypeEnumerator() = default;

    std::atomic<LONG> references_{1};
    OutputPinImpl& pin_;
    // The reference that keeps `pin_` valid for as long as the enumerator lives.
    Microsoft::WRL::ComPtr<IPin> keep_alive_;
    // COM lets several threads share one enumerator.
    std::mutex mutex_;
    std::vector<MediaType> types_;
    std::size_t position_;
};

}  // namespace

HRESULT create_offered_type_enumerator(OutputPinImpl& pin, IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) OfferedTypeEnumerator(pin, pin.OfferedMediaTypes(), 0);
    // No AddRef: the count of 1 it was built with is now the caller's.
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace DShow
