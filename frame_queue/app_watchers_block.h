// Which apps hold a virtual camera open: a small shared block per instance,
// beside its frame queue, that every filter of the instance signs into for
// its lifetime and that zav-vcam reads for its status line. The block over
// memory, portable; app_watchers.h maps it by name.
//
// Layout (little-endian), 4112 bytes:
//   0   u32 magic "ZAVW" (0x5756415A)   4  u32 version 1
//   8   u32 slot count 32              12  u32 slot size 128
//   16  32 slots of 128 bytes:
//       0  u32 pid      0 = free; taken by compare-exchange from 0 (or from
//                       a dead process's pid)
//       4  u32 ready    1 once `started` and `name` are written (release);
//                       0 before that and from the start of leaving
//       8  u64 started  the process's creation time (FILETIME), which tells
//                       a reused pid from the process that signed in; 0
//                       while the slot is free or being filled
//       16 u16 name[56] the process's file name, NUL-terminated UTF-16
// A process holds one slot per open camera of the instance. Leaving clears
// ready, started and pid, in that order. A slot belongs to its pid and
// start time whatever its ready word says: a process that dies without
// leaving, or half-way through signing in or out, keeps its slot only until
// a reader finds it dead (it is left out) and a new app signs in over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr std::uint32_t kAppWatchersMagic = 0x5756415A;
inline constexpr std::uint32_t kAppWatchersVersion = 1;
inline constexpr std::uint32_t kAppWatcherSlotCount = 32;
inline constexpr std::size_t kAppWatcherNameUnits = 56;

struct AppWatcherSlot {
    std::uint32_t pid;
    std::uint32_t ready;
    std::uint64_t started;
    std::uint16_t name[kAppWatcherNameUnits];
};
static_assert(sizeof(AppWatcherSlot) == 128);

struct AppWatchersBlock {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t slot_count;
    std::uint32_t slot_size;
    AppWatcherSlot slots[kAppWatcherSlotCount];
};
static_assert(sizeof(AppWatchersBlock) == 4112);

// Whether the process `pid` that started at `started` still runs; a start
// time of 0 (a slot being filled or left) asks about the pid alone.
using ProcessAlive = std::function<bool(std::uint32_t pid, std::uint64_t started)>;

// One app and how many cameras of the instance it holds open.
struct AppWatcher {
    std::uint32_t pid = 0;
    std::u16string name;
    std::uint32_t cameras = 0;
};

// Writes the header; every app that signs in writes the same values, so a
// block that two apps create at once reads the same.
void app_watchers_init(AppWatchersBlock& block);

// Takes a free slot, or one whose process is dead, for this process; the
// slot's index, or -1 when every slot is held by a live process.
int app_watchers_claim(AppWatchersBlock& block, std::uint32_t pid, std::uint64_t started, const std::u16string& name,
                       const ProcessAlive& alive);

// Gives the slot back, free for the next app; only its holder calls this.
void app_watchers_release(AppWatchersBlock& block, int slot);

// The live apps, one entry per process in slot order; empty for a block
// whose header is not (yet) ours.
std::vector<AppWatcher> app_watchers_collect(const AppWatchersBlock& block, const ProcessAlive& alive);
