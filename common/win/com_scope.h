// COM initialisation of the calling thread for one scope, undone only when
// it succeeded (S_OK or S_FALSE): a thread already in another apartment is
// left as it was.
#pragma once

#include <objbase.h>

class ComScope {
public:
    enum class Apartment { SingleThreaded, MultiThreaded };

    explicit ComScope(Apartment apartment)
        : initialised_(SUCCEEDED(apartment == Apartment::MultiThreaded ? CoInitializeEx(nullptr, COINIT_MULTITHREADED)
                                                                        : CoInitialize(nullptr))) {}
    ~ComScope() {
        if (initialised_) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised_;
};
