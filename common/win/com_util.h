// Small owners and helpers for COM task memory and references; the owner of
// Win32 handles is UniqueHandle in win_handles.h. Windows only.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace DShow {

struct CoTaskMemDeleter {
    void operator()(void* block) const { CoTaskMemFree(block); }
};

// Owns one CoTaskMemAlloc'd block (strings and arrays that COM hands out).
template <typename T>
using ScopedCoMem = std::unique_ptr<T, CoTaskMemDeleter>;

// Takes over a reference the caller already owns (one a function returned
// with a reference added). mingw-w64's ComPtr::Attach adds a reference of its
// own, unlike the documented WRL one, so Attach would leak that reference.
template <typename T>
Microsoft::WRL::ComPtr<T> adopt_reference(T* owned) {
    Microsoft::WRL::ComPtr<T> pointer;
    *pointer.GetAddressOf() = owned;
    return pointer;
}

// A CoTaskMemAlloc'd copy of a NUL-terminated string, for COM out parameters
// such as IPin::QueryId; null when out of memory.
inline wchar_t* task_mem_string(const wchar_t* text) {
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// Copies a name into a fixed array of FILTER_INFO or PIN_INFO, cut short to
// fit and always NUL-terminated; a null name gives an empty one.
template <std::size_t N>
void copy_name(wchar_t (&to)[N], const wchar_t* from) {
    std::size_t i = 0;
    for (; from != nullptr && from[i] != L'\0' && i + 1 < N; ++i) to[i] = from[i];
    to[i] = L'\0';
}

}  // namespace DShow
