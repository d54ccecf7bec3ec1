// The apps-watching block of an instance through the system: this process
// signing in and out a thousand times, and records of processes that are
// gone (killed while signing in, or scribbled on) taken back for new apps.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "common/win/win_handles.h"
#include "frame_queue/app_watchers.h"

namespace {

// Far above the instances of the module and of every other test, one for
// each test: ctest runs them as processes of their own at the same time, and
// each counts the apps of its instance.
constexpr std::int32_t kCyclesInstance = 131;
constexpr std::int32_t kGoneInstance = 132;

std::size_t own_cameras(const std::vector<AppWatcher>& apps) {
    for (const AppWatcher& app : apps) {
        if (app.pid == GetCurrentProcessId()) return app.cameras;
    }
    return 0;
}

TEST(AppWatchers, ThousandOpenCloseCyclesKeepTheCountRight) {
    // One camera stays open, as in an app that shows two: the block lives
    // on through every cycle rather than being made anew.
    const AppWatchHandle kept = begin_app_watch(kCyclesInstance);
    ASSERT_NE(kept, nullptr);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        SCOPED_TRACE(cycle);
        AppWatchHandle watch = begin_app_watch(kCyclesInstance);
        ASSERT_NE(watch, nullptr);
        std::vector<AppWatcher> apps = app_watchers_of(kCyclesInstance);
        ASSERT_EQ(apps.size(), 1u);
        ASSERT_EQ(own_cameras(apps), 2u);
        watch.reset();
        ASSERT_EQ(own_cameras(app_watchers_of(kCyclesInstance)), 1u);
    }
}

TEST(AppWatchers, RecordsOfProcessesThatAreGoneAreTakenBack) {
    AppWatchHandle first = begin_app_watch(kGoneInstance);
    ASSERT_NE(first, nullptr);
    const UniqueHandle mapping(create_app_watchers_mapping(kGoneInstance, nullptr));
    ASSERT_TRUE(mapping);
    auto* block = static_cast<AppWatchersBlock*>(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(block, nullptr);
    // A child that has ended: its pid names no process now (or another one,
    // started later).
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    wchar_t command[] = L"cmd.exe /c exit 0";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                               &child));
    WaitForSingleObject(child.hProcess, 30000);
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(child.hProcess, &created, &exited, &kernel, &user);
    const std::uint64_t child_started =
        (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // The dead child left three slots: signed in, signing out, signing in.
    const std::uint32_t records[][2] = {{1, 1}, {0, 1}, {0, 0}};
    for (std::size_t i = 0; i < std::size(records); ++i) {
        AppWatcherSlot& slot = block->slots[kAppWatcherSlotCount - 1 - i];
        slot.pid = child.dwProcessId;
        slot.ready = records[i][0];
        slot.started = records[i][1] != 0 ? child_started : 0;
    }
    EXPECT_EQ(own_cameras(app_watchers_of(kGoneInstance)), 1u);
    EXPECT_EQ(app_watchers_of(kGoneInstance).size(), 1u) << "a dead process counted";
    // Every slot for this process now, the dead child's included.
    std::vector<AppWatchHandle> more;
    for (std::uint32_t i = 1; i < kAppWatcherSlotCount; ++i) {
        more.push_back(begin_app_watch(kGoneInstance));
        EXPECT_NE(more.back(), nullptr) << "slot " << i;
    }
    EXPECT_EQ(own_cameras(app_watchers_of(kGoneInstance)), kAppWatcherSlotCount);
    more.clear();
    first.reset();
    EXPECT_TRUE(app_watchers_of(kGoneInstance).empty());
    UnmapViewOfFile(block);
}

}  // namespace
