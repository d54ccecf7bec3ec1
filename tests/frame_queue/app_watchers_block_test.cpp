// The apps-watching block over memory: signing in and out, apps grouped by
// process, dead processes left out and their slots taken over, a full block,
// and a block that is not ours. Portable.
#include "frame_queue/app_watchers_block.h"

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Processes by pid and start time; the tests kill them by erasing. A start
// time of 0 asks about the pid alone, as the system's answer does.
struct Processes {
    std::set<std::pair<std::uint32_t, std::uint64_t>> running;
    ProcessAlive alive() const {
        return [this](std::uint32_t pid, std::uint64_t started) {
            if (started != 0) return running.count({pid, started}) != 0;
            const auto first = running.lower_bound({pid, 0});
            return first != running.end() && first->first == pid;
        };
    }
};

bool slot_is_free(const AppWatcherSlot& slot) {
    return slot.pid == 0 && slot.ready == 0 && slot.started == 0;
}

std::unique_ptr<AppWatchersBlock> new_block() {
    // Zero-filled, as a new mapping is.
    auto block = std::make_unique<AppWatchersBlock>();
    std::memset(block.get(), 0, sizeof(AppWatchersBlock));
    app_watchers_init(*block);
    return block;
}

TEST(AppWatchersBlock, AppsComeAndGoOneEntryPerProcess) {
    Processes processes{{{10, 100}, {20, 200}}};
    const auto block = new_block();
    const int first = app_watchers_claim(*block, 10, 100, u"ffmpeg.exe", processes.alive());
    const int second = app_watchers_claim(*block, 20, 200, u"chrome.exe", processes.alive());
    const int third = app_watchers_claim(*block, 20, 200, u"chrome.exe", processes.alive());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_GE(third, 0);
    EXPECT_NE(second, third);

    std::vector<AppWatcher> apps = app_watchers_collect(*block, processes.alive());
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, u"ffmpeg.exe");
    EXPECT_EQ(apps[0].cameras, 1u);
    EXPECT_EQ(apps[1].pid, 20u);
    EXPECT_EQ(apps[1].cameras, 2u);

    app_watchers_release(*block, third);
    app_watchers_release(*block, first);
    apps = app_watchers_collect(*block, processes.alive());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, u"chrome.exe");
    EXPECT_EQ(apps[0].cameras, 1u);
    app_watchers_release(*block, second);
    EXPECT_TRUE(app_watchers_collect(*block, processes.alive()).empty());
}

TEST(AppWatchersBlock, DeadProcessesAreLeftOutAndTheirSlotsTakenOver) {
    Processes processes{{{10, 100}, {30, 300}}};
    const auto block = new_block();
    // Fill every slot: process 10 holds all but one; 30 the last.
    for (std::uint32_t i = 0; i + 1 < kAppWatcherSlotCount; ++i) {
        ASSERT_GE(app_watchers_claim(*block, 10, 100, u"killed.exe", processes.alive()), 0);
    }
    ASSERT_GE(app_watchers_claim(*block, 30, 300, u"alive.exe", processes.alive()), 0);
    processes.running.insert({40, 400});
    EXPECT_EQ(app_watchers_claim(*block, 40, 400, u"late.exe", processes.alive()), -1) << "every holder lives";

    processes.running.erase({10, 100});  // killed without signing out
    // A new process with the dead one's pid is not the dead one.
    processes.running.insert({10, 999});
    std::vector<AppWatcher> apps = app_watchers_collect(*block, processes.alive());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, u"alive.exe");

    const int taken = app_watchers_claim(*block, 40, 400, u"late.exe", processes.alive());
    ASSERT_GE(taken, 0);
    apps = app_watchers_collect(*block, processes.alive());
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, taken < static_cast<int>(kAppWatcherSlotCount) - 1 ? u"late.exe" : u"alive.exe");
}

// Every sign-in is given back whole: a live app that opens and closes its
// camera a thousand times never runs the block out of slots, whether it
// closes each time or dies with the camera open, half-way through signing
// in or out, or signed in.
TEST(AppWatchersBlock, ThousandOpenCloseCyclesKeepTheCountRight) {
    Processes processes{{{7, 70}}};
    const auto block = new_block();
    for (std::uint32_t cycle = 0; cycle < 1000; ++cycle) {
        SCOPED_TRACE(cycle);
        const int slot = app_watchers_claim(*block, 7, 70, u"app.exe", processes.alive());
        ASSERT_GE(slot, 0);
        ASSERT_EQ(app_watchers_collect(*block, processes.alive()).size(), 1u);
        app_watchers_release(*block, slot);
        EXPECT_TRUE(slot_is_free(block->slots[slot]));
        // A short-lived app dies each cycle, leaving a slot in one of the
        // states a killed process leaves.
        const std::uint32_t pid = 1000 + cycle;
        processes.running.insert({pid, pid});
        const int dying = app_watchers_claim(*block, pid, pid, u"dies.exe", processes.alive());
        ASSERT_GE(dying, 0);
        AppWatcherSlot& left = block->slots[dying];
        switch (cycle % 3) {
        case 0: break;                  // killed while signed in
        case 1: left.ready = 0; break;  // killed while signing out
        case 2:
            left.ready = 0;
            left.started = 0;
            break;  // killed while signing in
        }
        processes.running.erase({pid, pid});
        ASSERT_TRUE(app_watchers_collect(*block, processes.alive()).empty());
    }
}

// Records scribbled on by anyone who may open the block: each is left out
// of the count and taken back for a new app, unless its process lives.
TEST(AppWatchersBlock, VandalisedRecordsAreLeftOutAndTakenBack) {
    Processes processes{{{10, 100}, {20, 200}}};
    struct Record {
        std::uint32_t pid, ready;
        std::uint64_t started;
        bool held;  // still belongs to a live process, so never taken
    };
    const Record records[] = {
        {99, 1, 990, false},         // dead, signed in
        {99, 0, 990, false},         // dead, signing out
        {99, 0, 0, false},           // dead, signing in
        {99, 0xFFFFFFFF, 5, false},  // dead, any ready word
        {10, 1, 12345, false},       // a live pid with someone else's start time
        {20, 0, 0, true},            // a live app signing in
        {20, 0, 200, true},          // a live app signing out
        {0, 1, 777, false},          // free, with leftovers
    };
    const auto block = new_block();
    for (std::size_t i = 0; i < std::size(records); ++i) {
        AppWatcherSlot& slot = block->slots[i];
        slot.pid = records[i].pid;
        slot.ready = records[i].ready;
        slot.started = records[i].started;
        slot.name[0] = u'x';
    }
    EXPECT_TRUE(app_watchers_collect(*block, processes.alive()).empty());
    // A new app per free or dead record, then the untouched rest of the block.
    processes.running.insert({30, 300});
    std::set<int> taken;
    for (;;) {
        const int slot = app_watchers_claim(*block, 30, 300, u"new.exe", processes.alive());
        if (slot < 0) break;
        taken.insert(slot);
    }
    for (std::size_t i = 0; i < std::size(records); ++i) {
        EXPECT_EQ(taken.count(static_cast<int>(i)) == 0, records[i].held) << "record " << i;
    }
    EXPECT_EQ(taken.size(), kAppWatcherSlotCount - 2);
    const std::vector<AppWatcher> apps = app_watchers_collect(*block, processes.alive());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].pid, 30u);
    EXPECT_EQ(apps[0].cameras, kAppWatcherSlotCount - 2);
}

TEST(AppWatchersBlock, LongNamesAreCutAndTerminated) {
    Processes processes{{{10, 100}}};
    const auto block = new_block();
    const std::u16string name(200, u'n');
    ASSERT_GE(app_watchers_claim(*block, 10, 100, name, processes.alive()), 0);
    const std::vector<AppWatcher> apps = app_watchers_collect(*block, processes.alive());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, name.substr(0, kAppWatcherNameUnits - 1));
}

TEST(AppWatchersBlock, ABlockThatIsNotOursHasNoApps) {
    Processes processes{{{10, 100}}};
    const auto block = new_block();
    ASSERT_GE(app_watchers_claim(*block, 10, 100, u"app.exe", processes.alive()), 0);
    block->magic = 0;
    EXPECT_TRUE(app_watchers_collect(*block, processes.alive()).empty());
    app_watchers_init(*block);
    block->version = 2;
    EXPECT_TRUE(app_watchers_collect(*block, processes.alive()).empty());
    EXPECT_EQ(app_watchers_claim(*block, 0, 0, u"no pid", processes.alive()), -1);
}

// Apps that sign in and out at once never share a slot and leave it empty.
TEST(AppWatchersBlock, ConcurrentClaimsNeverShareASlot) {
    const auto block = new_block();
    const ProcessAlive always = [](std::uint32_t, std::uint64_t) { return true; };
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> clashes{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::uint32_t pid = 100 + static_cast<std::uint32_t>(t);
            for (int round = 0; round < kRounds; ++round) {
                const int slot = app_watchers_claim(*block, pid, pid, u"app", always);
                if (slot < 0) continue;
                if (std::atomic_ref<std::uint32_t>(block->slots[slot].pid).load() != pid) ++clashes;
                app_watchers_release(*block, slot);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_TRUE(app_watchers_collect(*block, always).empty());
}

}  // namespace
