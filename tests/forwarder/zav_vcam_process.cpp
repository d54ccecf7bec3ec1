#include "tests/forwarder/zav_vcam_process.h"

#include <atomic>
#include <thread>

#include <windows.h>

#include "common/win/text_conversion.h"
#include "common/win/win_handles.h"

namespace {

// The build passes the program's path as the build tree sees it; Wine maps
// the root of that file system to drive Z:.
std::wstring zav_vcam_path() {
    std::wstring path = wide_from_utf8(ZAV_VCAM_EXE);
    if (!path.empty() && path[0] == L'/') {
        for (wchar_t& c : path) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        path = L"Z:" + path;
    }
    return path;
}

// Quoting as the C runtime splits a command line: backslashes are literal
// unless they precede a quotation mark.
void append_quoted(std::wstring& line, const std::wstring& word) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string strip_carriage_returns(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c != '\r') {
            result += c;
        }
    }
    return result;
}

// Takes what the pipe holds without blocking; false once the pipe is broken.
bool drain(HANDLE pipe, std::string& text) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        if (available == 0) {
            return true;
        }
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr)) {
            return false;
        }
        text.append(buffer, got);
    }
}

}  // namespace

// Polls both pipes rather than blocking on them: a Wine background process
// that happened to inherit a pipe end must not keep a reader waiting for an
// end of file after zav-vcam itself has exited.
struct RunningZavVcam {
    UniqueHandle process;
    UniqueHandle out_read;
    UniqueHandle err_read;
    std::string out;
    std::string err;
    std::atomic<bool> abandon{false};
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;  // the reader's; read after joining it
    std::thread reader;

    void read_until_exit() {
        while (!abandon.load()) {
            const bool exited = WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
            if (exited) {
                ended = std::chrono::steady_clock::now();
            }
            drain(out_read.get(), out);
            drain(err_read.get(), err);
            if (exited) {
                return;  // everything it wrote was in the pipes before it ended
            }
            Sleep(5);
        }
    }

    ~RunningZavVcam() {
        if (reader.joinable()) {
            // A test that failed half way: do not leave the program running.
            TerminateProcess(process.get(), 1);
            abandon.store(true);
            reader.join();
        }
    }
};

ZavVcamProcess start_zav_vcam(const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        return nullptr;
    }
    ZavVcamProcess running(new RunningZavVcam);
    running->out_read.reset(out_read);
    UniqueHandle out_child(out_write);
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
        return nullptr;
    }
    running->err_read.reset(err_read);
    UniqueHandle err_child(err_write);
    // Only the child's ends may be inherited, or our reads never see the end.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    UniqueHandle in_child(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));

    const std::wstring program = zav_vcam_path();
    std::wstring line;
    append_quoted(line, program);
    for (const std::string& arg : args) {
        line += L' ';
        append_quoted(line, wide_from_utf8(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_child.get();
    startup.hStdOutput = out_child.get();
    startup.hStdError = err_child.get();
    PROCESS_INFORMATION info{};
    running->started = std::chrono::steady_clock::now();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        return nullptr;
    }
    CloseHandle(info.hThread);
    running->process.reset(info.hProcess);
    running->reader = std::thread(&RunningZavVcam::read_until_exit, running.get());
    return running;
}

bool zav_vcam_running(const RunningZavVcam& process) {
    return WaitForSingleObject(process.process.get(), 0) == WAIT_TIMEOUT;
}

void* zav_vcam_handle(const RunningZavVcam& process) {
    return process.process.get();
}

ZavVcamOutput finish_zav_vcam(ZavVcamProcess process, unsigned timeout_ms) {
    ZavVcamOutput result;
    if (!process) {
        result.err = "zav-vcam.exe could not be started";
        return result;
    }
    if (WaitForSingleObject(process->process.get(), timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process->process.get(), 1);
        WaitForSingleObject(process->process.get(), INFINITE);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process->process.get(), &code);
        result.exit_code = static_cast<int>(code);
    }
    process->reader.join();
    result.started = process->started;
    result.ended = process->ended;
    result.out = strip_carriage_returns(process->out);
    result.err = strip_carriage_returns(process->err);
    return result;
}

void end_zav_vcam(RunningZavVcam* process) {
    delete process;
}
