// The one COM-initialisation scope: COM for the calling thread for the
// length of one scope. Windows only.
#pragma once

#include <objbase.h>

// Undoes the initialisation only when it succeeded: S_FALSE (already
// initialised on this thread) counts as success and must be balanced too,
// RPC_E_CHANGED_MODE and other failures must not be, so a thread already in
// another apartment is left as it was.
class ComScope {
public:
    enum class Apartment { SingleThreaded, MultiThreaded };

    explicit ComScope(Apartment apartment)
        : initialised_(SUCCEEDED(CoInitializeEx(
              nullptr, apartment == Apartment::MultiThreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (initialised_) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    bool initialised() const { return initialised_; }

private:
    bool initialised_;
};
