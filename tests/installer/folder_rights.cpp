// folder_rights <path>: prints the DACL of a file or folder in SDDL, as the
// system reports it, for the installer test to compare two folders' rights.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 2) {
        std::fprintf(stderr, "usage: folder_rights <path>\n");
        return 2;
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(argv[1], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                              &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        LocalFree(argv);
        std::fprintf(stderr, "GetNamedSecurityInfoW: error %lu\n", error);
        return 1;
    }
    wchar_t* text = nullptr;
    const BOOL converted = ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    LocalFree(descriptor);
    LocalFree(argv);
    if (!converted) {
        std::fprintf(stderr, "ConvertSecurityDescriptorToStringSecurityDescriptorW: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("%ls\n", text);
    LocalFree(text);
    return 0;
}
