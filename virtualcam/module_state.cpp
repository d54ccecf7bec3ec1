/*
 * Defines the module-wide state, constant-initialised, so valid before DllMain runs.
 */
#include "virtualcam/module_state.h"

std::atomic<std::int32_t> module_object_count{0};
HMODULE module_handle = nullptr;
