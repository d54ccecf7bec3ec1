#include "frame_queue/app_watchers_block.h"

#include <algorithm>
#include <atomic>

#include "frame_queue/shared_words.h"

namespace {

// `started` tells a reused pid from the app that signed in, also to a
// 32-bit app: it is stored and loaded whole there too.
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free, "started is one access, in 32 bits too");

// Other processes change these words while we look, as the queue's header;
// a slot's words are ordered with each other.
constexpr std::memory_order acquire = std::memory_order_acquire;
constexpr std::memory_order release = std::memory_order_release;

template <typename T>
bool take(T& field, T expected, T value) {
    return std::atomic_ref<T>(field).compare_exchange_strong(expected, value);
}

// Takes a slot over from a holder found dead (`started` as read with it).
// The start time goes to 0 first, so that from then on the slot is judged
// by its pid alone, the way a slot being filled is: the new holder is never
// mistaken for a dead one by the start time it has not written yet.
bool take_from_dead(AppWatcherSlot& slot, std::uint32_t holder, std::uint64_t started, std::uint32_t pid) {
    if (started != 0 && !take(slot.started, started, std::uint64_t{0})) {
        return false;  // someone else is taking it over
    }
    return take(slot.pid, holder, pid);
}

}  // namespace

void app_watchers_init(AppWatchersBlock& block) {
    shared_store(block.version, kAppWatchersVersion, release);
    shared_store(block.slot_count, kAppWatcherSlotCount, release);
    shared_store(block.slot_size, static_cast<std::uint32_t>(sizeof(AppWatcherSlot)), release);
    // Last: a reader trusts the rest once it sees the magic.
    shared_store(block.magic, kAppWatchersMagic, release);
}

int app_watchers_claim(AppWatchersBlock& block, std::uint32_t pid, std::uint64_t started, const std::u16string& name,
                       const ProcessAlive& alive) {
    if (pid == 0) {
        return -1;
    }
    for (std::uint32_t i = 0; i < kAppWatcherSlotCount; ++i) {
        AppWatcherSlot& slot = block.slots[i];
        const std::uint32_t holder = shared_load(slot.pid, acquire);
        if (holder == 0) {
            if (!take(slot.pid, 0u, pid)) continue;
        } else {
            // Whatever its ready word: a process that died while signing in
            // or out (or a record someone scribbled on) is as dead as one
            // that died holding its slot.
            const std::uint64_t holder_started = shared_load(slot.started, acquire);
            if (shared_load(slot.pid, acquire) != holder || alive(holder, holder_started)) continue;
            if (!take_from_dead(slot, holder, holder_started, pid)) continue;
        }
        shared_store(slot.ready, 0u, release);
        shared_store(slot.started, started, release);
        const std::size_t units = std::min(name.size(), kAppWatcherNameUnits - 1);
        for (std::size_t u = 0; u < kAppWatcherNameUnits; ++u) {
            shared_store(slot.name[u], u < units ? static_cast<std::uint16_t>(name[u]) : std::uint16_t{0},
                         std::memory_order_relaxed);
        }
        shared_store(slot.ready, 1u, release);
        return static_cast<int>(i);
    }
    return -1;
}

void app_watchers_release(AppWatchersBlock& block, int slot) {
    if (slot < 0 || slot >= static_cast<int>(kAppWatcherSlotCount)) {
        return;
    }
    AppWatcherSlot& held = block.slots[slot];
    shared_store(held.ready, 0u, release);
    shared_store(held.started, std::uint64_t{0}, release);
    shared_store(held.pid, 0u, release);
}

std::vector<AppWatcher> app_watchers_collect(const AppWatchersBlock& block, const ProcessAlive& alive) {
    std::vector<AppWatcher> apps;
    if (shared_load(block.magic, acquire) != kAppWatchersMagic ||
        shared_load(block.version, acquire) != kAppWatchersVersion) {
        return apps;
    }
    for (const AppWatcherSlot& slot : block.slots) {
        if (shared_load(slot.ready, acquire) != 1) {
            continue;
        }
        const std::uint32_t pid = shared_load(slot.pid, acquire);
        const std::uint64_t started = shared_load(slot.started, acquire);
        std::u16string name;
        for (std::size_t u = 0; u < kAppWatcherNameUnits; ++u) {
            const std::uint16_t unit = shared_load(slot.name[u], std::memory_order_relaxed);
            if (unit == 0) break;
            name += static_cast<char16_t>(unit);
        }
        // Signed out or taken over while we read: what we read may be mixed.
        // A signed-in slot has its start time; without one it is on its way
        // in or out (or scribbled on), not an app to count.
        if (shared_load(slot.ready, acquire) != 1 || shared_load(slot.pid, acquire) != pid || pid == 0 || started == 0 ||
            !alive(pid, started)) {
            continue;
        }
        const auto same =
            std::find_if(apps.begin(), apps.end(), [pid](const AppWatcher& app) { return app.pid == pid; });
        if (same != apps.end()) {
            ++same->cameras;
        } else {
            apps.push_back({pid, std::move(name), 1});
        }
    }
    return apps;
}
