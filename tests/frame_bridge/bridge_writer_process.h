// Runs frame_bridge_test_writer, a forwarder of another session on the
// bridge alone; ended when the test is done with it.
#pragma once

#include <windows.h>

#include <string>

// Ties a writer process to a scope: the constructor starts it with the five numbers as its
// arguments, and the destructor kills it. A failed start leaves process_ zeroed, which started()
// reports and the destructor takes as nothing to end.
class BridgeWriterProcess {
public:
    BridgeWriterProcess(int instance, int width, int height, int write_ms, int seed) {
        std::wstring command = L"\"" + std::wstring(ZAV_BRIDGE_WRITER_PATH) + L"\" " + std::to_wstring(instance) +
                               L" " + std::to_wstring(width) + L" " + std::to_wstring(height) + L" " +
                               std::to_wstring(write_ms) + L" " + std::to_wstring(seed);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, so it gets the string's own mutable
        // buffer.
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process_)) {
            process_ = {};
        }
    }
    ~BridgeWriterProcess() {
        if (process_.hProcess == nullptr) return;
        TerminateProcess(process_.hProcess, 1);
        // TerminateProcess only begins the end; the wait makes sure the process is gone before the
        // next test runs.
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool started() const { return process_.hProcess != nullptr; }

private:
    PROCESS_INFORMATION process_{};
};
