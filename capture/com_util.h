// Small owners for COM task memory and Win32 handles. Windows only.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <memory>

namespace DShow {

struct CoTaskMemDeleter {
    void operator()(void* block) const { CoTaskMemFree(block); }
};

// Owns one CoTaskMemAlloc'd block (strings and arrays that COM hands out).
template <typename T>
using ScopedCoMem = std::unique_ptr<T, CoTaskMemDeleter>;

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Owns an event, thread or mapping handle.
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

// A CoTaskMemAlloc'd copy of a NUL-terminated string, for COM out parameters
// such as IPin::QueryId; null when out of memory.
inline wchar_t* task_mem_string(const wchar_t* text) {
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

}  // namespace DShow
