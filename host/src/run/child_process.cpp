#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zub_cal_host/run/child_process.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zubcal {

ChildProcess start_child(std::string_view what, SignalsHeld &held,
                         const std::function<void()> &prepare,
                         const std::function<int(int connection)> &child) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::runtime_error("cannot connect to " + std::string(what) + ": " +
                                 std::strerror(errno));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t caller = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("cannot start " + std::string(what) + ": " + std::strerror(error));
    }
    if (pid == 0) {
        restore_default_signal_actions();
        // SIGTERM ends the child even where the caller ignores it.
        ::signal(SIGTERM, SIG_DFL);
        if (prepare) prepare();
        held.release();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != caller) ::raise(SIGTERM);
        if (fds[1] != kChildConnection) {
            ::dup2(fds[1], kChildConnection);
        }
        ::close_range(kChildConnection + 1, ~0U, 0);
        ::_exit(child(kChildConnection));
    }
    register_worker(pid);
    ::close(fds[1]);
    return {pid, fds[0]};
}

int end_child(ChildProcess &child, bool kill) {
    int status = 0;
    // A signal that ends the process waits until the child is reaped.
    const SignalsHeld held;
    if (child.fd >= 0) ::close(child.fd);
    child.fd = -1;
    if (child.pid > 0) {
        if (kill) ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        forget_worker(child.pid);
    }
    child.pid = -1;
    return status;
}

std::string ended_why(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        return "killed by signal " + std::to_string(WTERMSIG(waitStatus)) + " (" +
               strsignal(WTERMSIG(waitStatus)) + ")";
    }
    return "worker failed";
}

std::string seconds_text(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g s", seconds);
    return buffer;
}

}  // namespace zubcal
