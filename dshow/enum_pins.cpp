/*
 * Walks the single pin of a filter as a COM enumerator with its own reference count. The
 * enumerator is born with one reference, which belongs to whoever called the factory, and deletes
 * itself when the last is released. Next, Skip, Reset and Clone share one cursor under a mutex.
 * The cursor stays 0 (pin still to come) or 1 (at the end), and Clone goes back through the
 * factory with a copy of it.
 */
#include "dshow/enum_pins.h"

#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <new>

namespace DShow {
namespace {

class PinEnumerator final : public IEnumPins {
public:
    PinEnumerator(IPin* pin, std::size_t position) : pin_(pin), position_(position) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IEnumPins)) return E_NOINTERFACE;
        *out = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local because the object may be gone once the count reaches zero.
        const LONG count = --references_;
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }

    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override {
        if (pins == nullptr) return E_POINTER;
        // Without `fetched` a caller asking for several pins could not tell how many slots were
        // filled.
        if (count > 1 && fetched == nullptr) return E_INVALIDARG;
        ULONG done = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (done < count && position_ < kPinCount) {
                pins[done] = pin_.Get();
                pins[done]->AddRef();
                ++done;
                ++position_;
            }
        }
        if (fetched) *fetched = done;
        // At position 0, Next(3) fills one slot, reports 1 and returns S_FALSE; Next(0) returns
        // S_OK anywhere.
        return done == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Subtracting cannot wrap because position_ never exceeds kPinCount, whereas adding a huge
        // count to it could.
        const bool all = count <= kPinCount - position_;
        position_ = all ? position_ + count : kPinCount;
        return all ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        std::lock_guard<std::mutex> lock(mutex_);
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumPins** out) override {
        std::size_t position;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            position = position_;
        }
        // The factory does the null check on `out`, and the lock is already released here.
        return create_pin_enumerator(pin_.Get(), position, out);
    }

private:
    static constexpr std::size_t kPinCount = 1;
    ~PinEnumerator() = default;

    std::atomic<LONG> references_{1};
    Microsoft::WRL::ComPtr<IPin> pin_;
    // COM lets several threads share one enumerator.
    std::mutex mutex_;
    std::size_t position_;
};

}  // namespace

HRESULT create_pin_enumerator(IPin* pin, std::size_t position, IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) PinEnumerator(pin, position > 1 ? 1 : position);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace DShow
