// The two virtual camera instances and their identities: class identifier
// and friendly name. Registration and the filter both name an instance
// through these; the media sources derive theirs from a base of their own
// in the same way. Windows only (CLSID).
#pragma once

#include <windows.h>

#include <cstdint>

inline constexpr std::int32_t instance_count = 2;

// `base` with its last byte increased by `instance` (modulo 256): every class
// of ours that serves an instance (filter, media source) is named so.
CLSID clsid_for_instance(const CLSID& base, std::int32_t instance);

// The first instance whose identifier from `base` equals `clsid`, or -1.
std::int32_t instance_for_clsid(const CLSID& base, REFCLSID clsid);

// The base class identifier with its last byte increased by `instance`
// (modulo 256): instance 0 ends in 7A, instance 1 in 7B.
CLSID instance_clsid(std::int32_t instance);

// The first instance whose class identifier equals `clsid`, or -1.
std::int32_t instance_from_clsid(REFCLSID clsid);

// "ZAV Virtual Camera <n>" into `name` (bounded, always NUL-terminated);
// returns `name`.
const wchar_t* camera_friendly_name(std::int32_t instance, wchar_t (&name)[64]);
