// Runs a part of a test as a user who is not root. The suites run as root in CI, and root passes
// every permission check, so what depends on a permission runs in a forked child that has dropped
// to another uid and gid (65534, "nobody"). Run as a plain user the child keeps its own ids.
#pragma once

#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// fn's value as the child's exit status (0 to 255), or -1 when the child died by a signal;
// 125 when it could not drop its ids. The child must not use threads the parent had.
inline int RunAsUser(const std::function<int()>& fn, uid_t uid = 65534, gid_t gid = 65534)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() != uid)
                ::_exit(125);
        }
        ::_exit(fn() & 0xFF);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
