// Running part of a test as the unprivileged user nobody (group nogroup, no supplementary
// groups) in a child process. The tests run as root, whom file permissions never stop, so
// only another user meets a file or folder that may not be written or read.
//
// The user is looked up before the fork (a child of a process with threads should call no
// more than the switch itself); the child switches for good, runs the body and leaves with
// _exit, so nothing of the test's own state is destroyed twice.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace velkaro::test {

// Whether this process may change to another user.
inline bool CanBecomeNobody() { return ::geteuid() == 0; }

// What a run as nobody gives besides the body's own exit code.
inline constexpr int NoUserNobody = -1;       // the system has no user nobody
inline constexpr int CannotBecomeNobody = 90; // the child could not switch to nobody
inline constexpr int ChildDidNotExit = 100;   // the child was killed, or no child was made

namespace detail {

struct UserIds {
    uid_t uid;
    gid_t gid;
};

inline std::optional<UserIds> NobodyIds()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return std::nullopt;
    const group* nogroup = ::getgrnam("nogroup");
    return UserIds{nobody->pw_uid, nogroup ? nogroup->gr_gid : nobody->pw_gid};
}

// Forks a child that becomes `ids` and exits with child(); the parent runs whileRunning()
// (which may read what the child writes) and then waits. The child's exit code.
template <typename Child, typename Parent> int ForkAs(const UserIds& ids, Child child, Parent whileRunning)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(ids.gid, ids.gid, ids.gid) != 0
            || ::setresuid(ids.uid, ids.uid, ids.uid) != 0)
            ::_exit(CannotBecomeNobody);
        ::_exit(child());
    }
    whileRunning(); // also without a child, so that it can release what it holds
    if (pid < 0)
        return ChildDidNotExit;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : ChildDidNotExit;
}

} // namespace detail

// Runs `body` (returning an exit code from 0 to 89) as nobody; its exit code, or one of the
// codes above.
template <typename Body> int RunAsNobody(Body body)
{
    const std::optional<detail::UserIds> ids = detail::NobodyIds();
    if (!ids)
        return NoUserNobody;
    return detail::ForkAs(*ids, body, [] {});
}

// What `body` (returning a std::string) gives when run as nobody; no value when the child
// could not become nobody or did not hand its text over whole.
template <typename Body> std::optional<std::string> TextAsNobody(Body body)
{
    const std::optional<detail::UserIds> ids = detail::NobodyIds();
    int ends[2];
    if (!ids || ::pipe(ends) != 0)
        return std::nullopt;
    std::string text;
    const int exitCode = detail::ForkAs(
        *ids,
        [&] {
            ::close(ends[0]);
            const std::string answer = body();
            const ssize_t written = ::write(ends[1], answer.data(), answer.size());
            return written == static_cast<ssize_t>(answer.size()) ? 0 : 1;
        },
        [&] {
            ::close(ends[1]);
            char buffer[512];
            for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<std::size_t>(got));
            ::close(ends[0]);
        });
    if (exitCode != 0)
        return std::nullopt;
    return text;
}

} // namespace velkaro::test
