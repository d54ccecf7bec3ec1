// Stands in for an app that opens a virtual camera and keeps it open: it
// creates the camera's filter through COM, as any client does, holds it
// until a file appears, lets go, and then lives on until a second file
// appears (so its going is seen as a close, not as its end).
//   app_holder.exe <instance> <release-file> <exit-file>
#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "common/win/com_scope.h"
#include "virtualcam/instance_identity.h"

namespace {

// Bounded, so a test that failed half way leaves nothing running for long.
bool wait_for_file(const wchar_t* path) {
    for (int waited = 0; waited < 120000; waited += 20) {
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(20);
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: app_holder <instance> <release-file> <exit-file>\n", stderr);
        return 2;
    }
    const int instance = ::_wtoi(argv[1]);
    {
        const ComScope com(ComScope::Apartment::MultiThreaded);
        Microsoft::WRL::ComPtr<IBaseFilter> filter;
        const HRESULT hr =
            CoCreateInstance(instance_clsid(instance), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter));
        if (FAILED(hr)) {
            std::fprintf(stderr, "CoCreateInstance of instance %d failed: 0x%08lx\n", instance,
                         static_cast<unsigned long>(hr));
            return 1;
        }
        if (!wait_for_file(argv[2])) return 3;
    }
    return wait_for_file(argv[3]) ? 0 : 3;
}
