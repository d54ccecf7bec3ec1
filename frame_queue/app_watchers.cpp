#include "frame_queue/app_watchers.h"

#include <new>
#include <string>

#include "common/win/object_security.h"
#include "common/win/win_handles.h"
#include "frame_queue/instance_object_name.h"

struct AppWatch {
    UniqueHandle mapping;
    AppWatchersBlock* block = nullptr;  // the mapped view
    int slot = -1;
};

namespace {

std::uint64_t filetime_value(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A process we may not open (another user's) is taken as alive: it exists.
// A start time of 0 asks about the pid alone (a slot on its way in or out).
bool process_alive(std::uint32_t pid, std::uint64_t started) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    if (!process) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
        return false;
    }
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
        return true;
    }
    return started == 0 || filetime_value(created) == started;
}

std::uint64_t own_start_time() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    return filetime_value(created);
}

std::u16string own_file_name() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length < MAX_PATH ? length : 0);
    const std::size_t slash = text.find_last_of(L"\\/");
    if (slash != std::wstring::npos) text.erase(0, slash + 1);
    return std::u16string(text.begin(), text.end());
}

// The view must hold the whole block: a mapping of that name made by
// something else may be smaller.
bool view_holds_block(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(view, &info, sizeof info) == sizeof info && info.RegionSize >= sizeof(AppWatchersBlock);
}

}  // namespace

HANDLE create_app_watchers_mapping(std::int32_t instance, SECURITY_ATTRIBUTES* security) {
    const std::wstring name = instance_object_name(L"ZAVVirtualCamApps", instance);
    return CreateFileMappingW(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0,
                              static_cast<DWORD>(sizeof(AppWatchersBlock)), name.c_str());
}

void end_app_watch(AppWatch* watch) {
    if (watch == nullptr) return;
    if (watch->block != nullptr) {
        app_watchers_release(*watch->block, watch->slot);
        UnmapViewOfFile(watch->block);
    }
    delete watch;
}

AppWatchHandle begin_app_watch(std::int32_t instance) {
    AppWatchHandle watch(new (std::nothrow) AppWatch);
    if (!watch) return nullptr;
    // The same rights as the queue beside it: who may feed or watch the
    // camera may see who watches it, nobody else.
    ObjectSecurity security;
    if (!make_instance_object_security(security)) return nullptr;
    watch->mapping.reset(create_app_watchers_mapping(instance, &security.attributes));
    if (!watch->mapping) return nullptr;
    void* view = MapViewOfFile(watch->mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) return nullptr;
    watch->block = static_cast<AppWatchersBlock*>(view);
    if (!view_holds_block(view)) return nullptr;
    app_watchers_init(*watch->block);
    watch->slot =
        app_watchers_claim(*watch->block, GetCurrentProcessId(), own_start_time(), own_file_name(), process_alive);
    if (watch->slot < 0) return nullptr;
    return watch;
}

std::vector<AppWatcher> app_watchers_of(std::int32_t instance) {
    const std::wstring name = instance_object_name(L"ZAVVirtualCamApps", instance);
    const UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    if (!mapping) return {};
    const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return {};
    std::vector<AppWatcher> apps;
    if (view_holds_block(view)) {
        apps = app_watchers_collect(*static_cast<const AppWatchersBlock*>(view), process_alive);
    }
    UnmapViewOfFile(view);
    return apps;
}
