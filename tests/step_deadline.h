// Deadlines for the steps of a test that drives a graph: a step still running
// after its deadline is named on the error stream at once (so a hang shows
// which step it is in, even before the harness stops the program), and the
// test fails under that name when the step ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace test_steps {

// Far beyond what any step takes on a busy two-core machine.
inline constexpr std::chrono::milliseconds kStepDeadline{60'000};

class StepDeadline {
public:
    explicit StepDeadline(std::string name, std::chrono::milliseconds limit = kStepDeadline);
    ~StepDeadline();  // fails the test when the step overran
    StepDeadline(const StepDeadline&) = delete;
    StepDeadline& operator=(const StepDeadline&) = delete;

private:
    const std::string name_;
    const std::chrono::milliseconds limit_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watch_;
};

// Runs `step` under a deadline and gives its result.
template <class Step>
auto within_deadline(std::string name, Step&& step) {
    const StepDeadline deadline(std::move(name));
    return std::forward<Step>(step)();
}

}  // namespace test_steps
