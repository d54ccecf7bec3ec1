// COM for the calling thread for the length of one scope. Windows only.
#pragma once

#include <objbase.h>

// Undoes the initialisation only when it succeeded: S_FALSE (already
// initialised on this thread) counts as success and must be balanced too,
// RPC_E_CHANGED_MODE and other failures must not be.
struct ScopedComInitialization {
    explicit ScopedComInitialization(DWORD model) : succeeded(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
    ~ScopedComInitialization() {
        if (succeeded) {
            CoUninitialize();
        }
    }
    ScopedComInitialization(const ScopedComInitialization&) = delete;
    ScopedComInitialization& operator=(const ScopedComInitialization&) = delete;

    bool succeeded;
};
