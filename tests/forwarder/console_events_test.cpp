// Every console control event ends forwarding as Ctrl+C does: the summary on
// standard output, exit code 0 (or the system's own, for an event that ends
// the process once handled) and the queue Stopped. Each event reaches the
// real program the way the system delivers it, by a thread started in it at
// the system's control routine with the event's number.
#include <cstdint>
#include <regex>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "frame_queue/frame_queue.h"
#include "tests/forwarder/queue_view.h"
#include "tests/forwarder/ready_forwarder.h"
#include "tests/forwarder/zav_vcam_process.h"

namespace {

struct ControlEvent {
    DWORD event;
    const char* name;
};

const ControlEvent kEvents[] = {
    {CTRL_C_EVENT, "CtrlC"},       {CTRL_BREAK_EVENT, "CtrlBreak"},   {CTRL_CLOSE_EVENT, "WindowClosed"},
    {CTRL_LOGOFF_EVENT, "Logoff"}, {CTRL_SHUTDOWN_EVENT, "Shutdown"},
};

// kernelbase is mapped at one address in every process of a session, so its
// exported control routine is found here for the child.
LPTHREAD_START_ROUTINE control_routine() {
    const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
    return kernelbase ? reinterpret_cast<LPTHREAD_START_ROUTINE>(
                            reinterpret_cast<void*>(GetProcAddress(kernelbase, "CtrlRoutine")))
                      : nullptr;
}

class ZavVcamControlEvent : public testing::TestWithParam<int> {};

TEST_P(ZavVcamControlEvent, EndsWithTheSummaryAndAStoppedQueue) {
    const ControlEvent& event = kEvents[GetParam()];
    const LPTHREAD_START_ROUTINE routine = control_routine();
    ASSERT_NE(routine, nullptr);
    const std::int32_t instance = 7600 + GetParam();
    // No duration: only the event can end it before the test's time-out.
    // Forwarding, not still starting: the handlers are in place by then.
    ZavVcamProcess process;
    std::string error;
    const QueueViewHandle view = start_until_ready({"-c", "ZAV Test Camera", "-p", "0", "-i", std::to_string(instance)},
                                                   instance, process, error);
    ASSERT_NE(view, nullptr) << error;

    const HANDLE handle = static_cast<HANDLE>(zav_vcam_handle(*process));
    HANDLE thread = CreateRemoteThread(handle, nullptr, 0, routine,
                                       reinterpret_cast<void*>(static_cast<ULONG_PTR>(event.event)), 0, nullptr);
    ASSERT_NE(thread, nullptr) << GetLastError();
    // Windows ends the process once the handler of a close, logoff or
    // shutdown event returns (Wine lets it run on): so does the test, and
    // what the program had not done by then is lost.
    const bool ends_process = event.event != CTRL_C_EVENT && event.event != CTRL_BREAK_EVENT;
    if (ends_process) {
        EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
        TerminateProcess(handle, static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    CloseHandle(thread);

    const ZavVcamOutput result = finish_zav_vcam(std::move(process), 20000);
    if (ends_process && result.exit_code != 0) {
        EXPECT_EQ(static_cast<DWORD>(result.exit_code), static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << result.err;
    } else {
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    EXPECT_EQ(result.err, "");
    std::smatch counts;
    const std::regex summary(
        R"(forwarded ([1-9][0-9]*) NV12 frames \(received ([0-9]+), dropped 0, conversion failed 0\)\n)");
    ASSERT_TRUE(std::regex_match(result.out, counts, summary)) << result.out;
    EXPECT_EQ(counts[1], counts[2]);
    EXPECT_EQ(read_queue_header(*view).state, static_cast<std::uint32_t>(FrameQueueState::Stopped));
}

INSTANTIATE_TEST_SUITE_P(EachEvent, ZavVcamControlEvent, testing::Range(0, static_cast<int>(std::size(kEvents))),
                         [](const testing::TestParamInfo<int>& info) { return kEvents[info.param].name; });

}  // namespace
