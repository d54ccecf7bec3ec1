/*
 * Starts the program, then waits for its queue and for the Ready state, in that order because the
 * state is read through the view.
 */
#include "tests/forwarder/ready_forwarder.h"

#include <utility>

QueueViewHandle start_until_ready(const std::vector<std::string>& args, std::int32_t instance, ZavVcamProcess& process,
                                  std::string& error) {
    process = start_zav_vcam(args);
    if (process == nullptr) {
        error = "zav-vcam.exe did not start";
        return nullptr;
    }
    QueueViewHandle view = wait_for_queue_view(instance, 30000);
    if (view == nullptr) {
        // Moving `process` away leaves the caller's handle null; finish_zav_vcam waits for the
        // exit, killing if necessary, before the text is complete.
        error = "no queue; stderr: " + finish_zav_vcam(std::move(process)).err;
        return nullptr;
    }
    if (!wait_for_queue_state(*view, FrameQueueState::Ready, 30000)) {
        error = "the queue never turned Ready; stderr: " + finish_zav_vcam(std::move(process)).err;
        return nullptr;
    }
    return view;
}
