// The name of one of an instance's named objects: "<base>_<instance>", as
// every object beside the queue is named after it.
#pragma once

#include <cstdint>
#include <string>

inline std::wstring instance_object_name(const wchar_t* base, std::int32_t instance) {
    return std::wstring(base) + L"_" + std::to_wstring(instance);
}
