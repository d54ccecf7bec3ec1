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

// Processes by pid and start time; the tests kill them by erasing.
struct Processes {
    std::set<std::pair<std::uint32_t, std::uint64_t>> running;
    ProcessAlive alive() const {
        return [this](std::uint32_t pid, std::uint64_t started) { return running.count({pid, started}) != 0; };
    }
};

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
