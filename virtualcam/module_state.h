// Process-wide state of the COM server: the count of live objects that
// decides whether the module may be unloaded, and the module's own handle.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "common/scoped_count.h"

// +1 per live filter and per LockServer(TRUE); factories do not count.
extern std::atomic<std::int32_t> module_object_count;

// Stored by DllMain at process attach; registration reads the module path
// through it.
extern HMODULE module_handle;

// Holds one count of the module for as long as it lives. Filters declare it
// as their first member so the count drops only after everything else of
// theirs but the base has been released.
using ModuleObjectToken = ScopedCount<module_object_count>;
