/*
 * Implements both enumerators with one template that walks a private list of items under a lock. A
 * snapshot function fills the list at creation and again on Reset, while Clone copies the current
 * list and position without calling it. The Items policy decides how one element is handed to the
 * caller and how it is taken back, which Next needs to undo a call that fails halfway. The factory
 * functions at the end turn memory exhaustion during creation into a null pointer.
 */
#include "dshow/enumerators.h"

#include <cstddef>
#include <mutex>
#include <utility>

#include "dshow/com_object.h"

using Microsoft::WRL::ComPtr;

namespace DShow {
namespace {

// A reference to each pin for the caller.
struct PinItems {
    using Item = ComPtr<IPin>;
    using Out = IPin*;
    // Cannot fail, so the rollback in Next does not arise for pins.
    static bool hand_out(const Item& item, Out* out) {
        *out = item.Get();
        (*out)->AddRef();
        return true;
    }
    static void take_back(Out out) { out->Release(); }
};

// A task-memory copy of each type for the caller to free.
struct MediaTypeItems {
    using Item = MediaType;
    using Out = AM_MEDIA_TYPE*;
    static bool hand_out(const Item& item, Out* out) {
        *out = item.CreateTaskMemCopy();
        // Null means the copy ran out of memory; Next then takes back the copies it has already
        // made.
        return *out != nullptr;
    }
    static void take_back(Out out) { delete_media_type(out); }
};

template <class Interface, class Items>
class Enumerator final : public ComObject<Interface> {
public:
    using Item = typename Items::Item;
    using Out = typename Items::Out;
    using Snapshot = std::function<std::vector<Item>()>;

    static ComPtr<Interface> Create(Snapshot snapshot) {
        // The list has to be taken before `snapshot` is moved into the enumerator, since a
        // moved-from function can no longer be relied on to yield it.
        std::vector<Item> items = snapshot();
        return Create(std::move(snapshot), std::move(items), 0);
    }

    STDMETHODIMP Next(ULONG count, Out* out, ULONG* fetched) override {
        if (out == nullptr) return E_POINTER;
        if (count > 1 && fetched == nullptr) return E_INVALIDARG;
        std::lock_guard lock(lock_);
        ULONG given = 0;
        while (given < count && position_ < items_.size()) {
            // If the third of three copies fails, given is 2: position_ drops back by 2 and both
            // earlier copies are freed, so a retry starts at the same item.
            if (!Items::hand_out(items_[position_], &out[given])) {
                // All or nothing: a caller cannot free part of a failed call.
                position_ -= given;
                while (given > 0) Items::take_back(out[--given]);
                if (fetched) *fetched = 0;
                return E_OUTOFMEMORY;
            }
            ++given;
            ++position_;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        std::lock_guard lock(lock_);
        // position_ never passes the end, so the subtraction cannot wrap. With 5 items at position
        // 3, Skip(2) lands on 5 with S_OK, and Skip(3) also lands on 5 but with S_FALSE.
        if (count > items_.size() - position_) {
            position_ = items_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    // A new snapshot, so a list that grew since is seen whole.
    STDMETHODIMP Reset() override {
        std::vector<Item> fresh = snapshot_();  // outside the lock: it may take the source's
        std::lock_guard lock(lock_);
        items_ = std::move(fresh);
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** out) override {
        if (out == nullptr) return E_POINTER;
        std::lock_guard lock(lock_);
        // The lock covers the copying of items_ and position_, so the clone gets a list and a
        // position that belong together even if another thread calls Reset.
        return hand_out(Create(snapshot_, items_, position_), out);
    }

private:
    Enumerator(Snapshot snapshot, std::vector<Item> items, std::size_t position)
        : snapshot_(std::move(snapshot)), items_(std::move(items)), position_(position) {}

    static ComPtr<Interface> Create(Snapshot snapshot, std::vector<Item> items, std::size_t position) {
        return make_com_object([&] { return new Enumerator(std::move(snapshot), std::move(items), position); });
    }

    const Snapshot snapshot_;
    // COM lets several threads share one enumerator: guards the two below.
    std::mutex lock_;
    std::vector<Item> items_;
    std::size_t position_;
};

}  // namespace

ComPtr<IEnumPins> create_pin_enumerator(PinSnapshot snapshot) {
    try {
        return Enumerator<IEnumPins, PinItems>::Create(std::move(snapshot));
    } catch (const std::bad_alloc&) {
        // Also covers a bad_alloc thrown by the snapshot function itself; other exceptions pass
        // through to the caller.
        return nullptr;
    }
}

ComPtr<IEnumMediaTypes> create_media_type_enumerator(MediaTypeSnapshot snapshot) {
    try {
        return Enumerator<IEnumMediaTypes, MediaTypeItems>::Create(std::move(snapshot));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace DShow
