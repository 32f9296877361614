// A pipe between a test and the child process it forks, for taking turns: one side writes a
// letter when it has reached a step, the other waits for it with a time limit, so that a
// side that never gets there fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace velkaro::test {

struct ProcessSteps {
    int fds[2] = {-1, -1};
    ProcessSteps() { EXPECT_EQ(pipe(fds), 0); }
    ~ProcessSteps()
    {
        close(fds[0]);
        close(fds[1]);
    }
    ProcessSteps(const ProcessSteps&) = delete;
    ProcessSteps& operator=(const ProcessSteps&) = delete;
    void tell(char step) const
    {
        if (write(fds[1], &step, 1) != 1)
            _exit(9);
    }
    // The next letter, or 0 when none came within `milliseconds`.
    char next(int milliseconds) const
    {
        pollfd ready{fds[0], POLLIN, 0};
        char step = 0;
        if (poll(&ready, 1, milliseconds) == 1 && read(fds[0], &step, 1) != 1)
            step = 0;
        return step;
    }
};

} // namespace velkaro::test
