/*
 * Runs a program with its output going to temporary files and returns its exit code and text.
 * Start creates the files and launches the child with inheritable handles to them; Wait ends the
 * run, reads both files and clears the process and file handles. That cleared state lets the
 * destructor run after Wait without closing anything twice. run_process wraps the sequence, and
 * report_value picks one value out of the captured text.
 */
#include "tests/end_to_end/child_process.h"

std::wstring quote_command_line(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) line += L' ';
        // An empty argument needs quotes too, or it would vanish from the line.
        if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
            line += argument;
            continue;
        }
        // Backslashes are literal except before a quote, where they double.
        line += L'"';
        // Length of the backslash run not yet written, held back until the next character shows
        // whether it must double. For a\"b the run is 1, so three backslashes precede the quote:
        // two stand for the original one and the third escapes the quote.
        std::size_t backslashes = 0;
        for (wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            if (c == L'"')
                line.append(backslashes * 2 + 1, L'\\');
            else
                line.append(backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

namespace {

// A temporary file the child inherits as one of its standard handles. It is
// deleted once the last handle to it, ours or an inheritor's, closes.
HANDLE make_output_file() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"zav", 0, path) == 0)
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    // GetTempFileNameW has already created the file to reserve its name, hence CREATE_ALWAYS and
    // not CREATE_NEW.
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Everything written to the file so far, without "\r".
std::string read_output_file(HANDLE file) {
    std::string text;
    LARGE_INTEGER start{};
    // An inherited handle shares its file position with ours, so the child's writes have moved it
    // to their end. Without the rewind nothing would be read.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] != '\r') text.push_back(buffer[i]);
        }
    }
    return text;
}

void close_file(HANDLE& file) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

}  // namespace

ChildProcess::~ChildProcess() {
    // A zero time-out ends a child that still runs at once; the result is dropped.
    if (process_.hProcess != nullptr) Wait(0);
    close_file(out_file_);
    close_file(err_file_);
}

bool ChildProcess::Start(const std::vector<std::wstring>& arguments) {
    out_file_ = make_output_file();
    err_file_ = make_output_file();
    if (out_file_ == INVALID_HANDLE_VALUE || err_file_ == INVALID_HANDLE_VALUE) {
        close_file(out_file_);
        close_file(err_file_);
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out_file_;
    startup.hStdError = err_file_;
    std::wstring line = quote_command_line(arguments);
    // CreateProcessW may write into the command line, so it gets the buffer of a local string.
    // With no application name given, the first argument names the program.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_)) {
        process_ = PROCESS_INFORMATION{};
        close_file(out_file_);
        close_file(err_file_);
        return false;
    }
    return true;
}

bool ChildProcess::Running() const {
    return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool ChildProcess::Interrupt() {
    const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
    const auto routine = kernelbase != nullptr ? reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
                                                     GetProcAddress(kernelbase, "CtrlRoutine")))
                                               : nullptr;
    if (routine == nullptr || process_.hProcess == nullptr) return false;
    // The event code travels as the thread's parameter. True means only that the thread was
    // started; the child may still be running, so Wait must follow.
    const HANDLE thread = CreateRemoteThread(process_.hProcess, nullptr, 0, routine,
                                             reinterpret_cast<void*>(static_cast<ULONG_PTR>(CTRL_C_EVENT)), 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

ProcessResult ChildProcess::Wait(DWORD timeout_ms) {
    ProcessResult result;
    if (process_.hProcess == nullptr) return result;
    result.started = true;
    if (WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0) {
        result.timed_out = true;
        TerminateProcess(process_.hProcess, 0xDEAD);
        // TerminateProcess only requests the end. Waiting for it keeps the exit code below from
        // reading as STILL_ACTIVE.
        WaitForSingleObject(process_.hProcess, INFINITE);
    }
    GetExitCodeProcess(process_.hProcess, &result.exit_code);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    // Makes a second Wait return started = false, and Running return false.
    process_ = PROCESS_INFORMATION{};
    result.out = read_output_file(out_file_);
    result.err = read_output_file(err_file_);
    close_file(out_file_);
    close_file(err_file_);
    return result;
}

ProcessResult run_process(const std::vector<std::wstring>& arguments, DWORD timeout_ms) {
    ChildProcess child;
    if (!child.Start(arguments)) return ProcessResult{};
    return child.Wait(timeout_ms);
}

std::string report_value(const std::string& text, const std::string& name) {
    const std::string prefix = name + ": ";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Matches at a line's start only: for "size", the line "size: 1280x720" gives "1280x720",
        // while "frame size: 9" is passed over. The first match wins.
        if (text.compare(at, prefix.size(), prefix) == 0)
            return text.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}
