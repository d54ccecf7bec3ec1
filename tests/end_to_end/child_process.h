// Running the programs under test as separate processes, the way a user or
// a script does, with their output captured. Windows only (under Wine here).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The program path and its arguments quoted into one command line so that
// the child's CommandLineToArgvW (or its C runtime) gives them back as given.
std::wstring quote_command_line(const std::vector<std::wstring>& arguments);

struct ProcessResult {
    bool started = false;
    bool timed_out = false;  // it was ended by force after the time-out
    DWORD exit_code = 0;
    std::string out;  // stdout, with "\r" removed
    std::string err;  // stderr, with "\r" removed
};

// A started child whose stdout and stderr go to two temporary files, read
// once it has ended. Not pipes: Wine starts helper processes (the desktop's
// explorer.exe) from whichever process first needs them, and they inherit
// its standard handles, so a pipe would never report its end.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // ends the child by force if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::vector<std::wstring>& arguments);
    bool Running() const;
    // Ctrl+C as the system delivers it to a console program: a thread of
    // the child's own, started at kernelbase's control routine (mapped at
    // one address in every process of a session). Wine's
    // GenerateConsoleCtrlEvent does not reach other processes.
    bool Interrupt();
    // Waits up to `timeout_ms` for the child to end, ending it by force past
    // that; then gathers its output.
    ProcessResult Wait(DWORD timeout_ms);

private:
    PROCESS_INFORMATION process_{};
    HANDLE out_file_ = INVALID_HANDLE_VALUE;
    HANDLE err_file_ = INVALID_HANDLE_VALUE;
};

// Starts, waits and gathers in one call.
ProcessResult run_process(const std::vector<std::wstring>& arguments, DWORD timeout_ms);

// The one line of `text` that starts with `name` followed by ": ", without
// that prefix; empty when there is none.
std::string report_value(const std::string& text, const std::string& name);
