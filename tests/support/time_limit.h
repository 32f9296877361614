// Running part of a test in a child process with a time limit, for calls that must never
// hang (an open of a pipe, a wait for a lock): a child that has not finished when the time is
// up is killed by SIGALRM, and the test learns that instead of hanging with it.
//
// The child runs the body, hands its text to the parent through a pipe and leaves with
// _exit, so nothing of the test's own state is destroyed twice.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace velkaro::test {

// What `body` (returning a std::string) gives in a child process that has `limit` to finish;
// no value when it did not finish in time (or did not hand its text over whole).
template <typename Body> std::optional<std::string> TextWithin(std::chrono::seconds limit, Body body)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        ::alarm(static_cast<unsigned>(limit.count()));
        const std::string answer = body();
        const ssize_t written = ::write(ends[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(ends[1]);
    std::string text;
    if (pid > 0) {
        char buffer[512];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    if (pid < 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

} // namespace velkaro::test
