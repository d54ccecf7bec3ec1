// Linked into every test program: how a test that hangs or is killed still
// tells where it stood.
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct TestStartup {
    TestStartup() {
        // Output into a file is fully buffered by the C runtime: a test
        // killed on a time-out would show nothing of what it printed.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef _WIN32
        // The harness attaches a debugger by this id to save the stacks of
        // a test that runs past its deadline (scripts/wine-test-run).
        if (const char* path = std::getenv("ZAV_TEST_PID_FILE")) {
            if (FILE* file = std::fopen(path, "w")) {
                std::fprintf(file, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
                std::fclose(file);
            }
        }
#endif
    }
};

const TestStartup startup;

}  // namespace
