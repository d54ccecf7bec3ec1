/*
 * Times a test step from construction to destruction: a watcher thread sleeps on a condition
 * variable and reports on stderr if the limit passes first, while the destructor wakes and joins
 * it, then records the failure on the destroying thread.
 */
#include "tests/step_deadline.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace test_steps {

StepDeadline::StepDeadline(std::string name, std::chrono::milliseconds limit)
    : name_(std::move(name)), limit_(limit), start_(std::chrono::steady_clock::now()) {
    watch_ = std::thread([this] {
        std::unique_lock lock(lock_);
        if (!ended_.wait_for(lock, limit_, [this] { return done_; })) {
            // GoogleTest takes no failures from other threads here: only
            // say so now; the destructor fails the test.
            std::fprintf(stderr, "step deadline: \"%s\" still running after %lld ms\n", name_.c_str(),
                         static_cast<long long>(limit_.count()));
            std::fflush(stderr);
        }
    });
}

StepDeadline::~StepDeadline() {
    {
        // Set under the lock, so the watcher cannot miss the wake-up between testing done_ and
        // going to sleep.
        std::lock_guard lock(lock_);
        done_ = true;
    }
    ended_.notify_all();
    watch_.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    if (took > limit_) {
        ADD_FAILURE() << "step \"" << name_ << "\" took " << took.count() << " ms, over its deadline of "
                      << limit_.count() << " ms";
    }
}

}  // namespace test_steps
