/*
 * Hands out a list of media types through a COM enumerator. The factory copies the caller's list
 * into a new object, so later changes to that list do not reach an enumeration under way. Calls
 * then read or move one position under a lock, while the Items policy decides how an entry is
 * copied out and how that copy is freed.
 */
#include "dshow/sink_enumerators.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>

namespace DShow {
namespace {

// A task-memory copy of each type for the caller to free.
struct MediaTypeItems {
    using Item = MediaType;
    using Out = AM_MEDIA_TYPE*;
    static bool hand_out(const Item& item, Out* out) {
        *out = item.CreateTaskMemCopy();
        return *out != nullptr;
    }
    static void take_back(Out out) { delete_media_type(out); }
};

// A snapshot of items and a position. COM lets any thread call it, so the
// position is guarded; the items never change after construction.
template <class Interface, class Items>
class Enumerator final : public Interface {
public:
    using Item = typename Items::Item;
    using Out = typename Items::Out;

    Enumerator(std::vector<Item> items, std::size_t position)
        : items_(std::move(items)), position_(position) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++reference_count_; }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local because no member may be read after the delete, and threads releasing at
        // once must each act on their own result.
        const ULONG left = --reference_count_;
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP Next(ULONG count, Out* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (count > 1 && !fetched) return E_POINTER;
        std::lock_guard lock(lock_);
        ULONG given = 0;
        while (given < count && position_ < items_.size()) {
            if (!Items::hand_out(items_[position_], &out[given])) {
                // All or nothing: a caller cannot free part of a failed call.
                while (given > 0) Items::take_back(out[--given]);
                if (fetched) *fetched = 0;
                return E_OUTOFMEMORY;
            }
            ++given;
            ++position_;
        }
        if (fetched) *fetched = given;
        // With three items and the position at 2, a request for two sets fetched to 1 and returns
        // S_FALSE. A request for zero returns S_OK.
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        std::lock_guard lock(lock_);
        const std::size_t left = items_.size() - position_;
        // Comparing with what is left, instead of adding first, keeps a huge count from wrapping
        // the position, which never passes items_.size(). With five items and the position at 3,
        // Skip(4) stops at 5 with S_FALSE; Skip(2) also reaches 5 but returns S_OK.
        if (count > left) {
            position_ = items_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        std::lock_guard lock(lock_);
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(lock_);
        auto* copy = new (std::nothrow) Enumerator(items_, position_);
        if (!copy) return E_OUTOFMEMORY;
        *out = copy;
        return S_OK;
    }

private:
    ~Enumerator() = default;

    // Starts at 1 for the reference the creator passes on, so Clone and the factory call no
    // AddRef.
    std::atomic<ULONG> reference_count_{1};
    const std::vector<Item> items_;
    std::mutex lock_;
    std::size_t position_;
};

}  // namespace

HRESULT create_media_type_enumerator(const std::vector<MediaType>& types, IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* enumerator = new (std::nothrow) Enumerator<IEnumMediaTypes, MediaTypeItems>(types, 0);
    if (!enumerator) return E_OUTOFMEMORY;
    *out = enumerator;
    return S_OK;
}

}  // namespace DShow
