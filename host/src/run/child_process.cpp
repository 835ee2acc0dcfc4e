/*
 * Forks workers joined to their caller by a socket pair, waits on several at once, reads their
 * bytes and reaps them. After start_child, a caller alternates wait_for_children and
 * read_from_child until it has a whole message or the child ends; end_child then closes the socket
 * and returns the wait status that ended_why puts into words.
 */
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zub_cal_host/run/child_process.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zubcal {

ChildProcess start_child(std::string_view what, SignalsHeld &held,
                         const std::function<void()> &prepare,
                         const std::function<int(int connection)> &child) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::runtime_error("cannot connect to " + std::string(what) + ": " +
                                 std::strerror(errno));
    }
    // Flushed before the fork, or buffered text would exist in both processes and could be printed
    // twice.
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
        // Runs while signals are still held, so handlers it installs are in place before a pending
        // signal is delivered.
        if (prepare) prepare();
        held.release();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A caller that died before prctl sends no death signal; the changed parent pid reveals
        // it.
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

bool wait_for_children(std::span<const int> fds, std::span<const AnswerDue> due,
                       std::optional<std::chrono::milliseconds> longest,
                       std::span<ChildWait> seen) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    std::optional<std::chrono::milliseconds> wait = longest;
    bool late = false;
    for (size_t i = 0; i < fds.size(); ++i) {
        seen[i] = ChildWait::Waiting;
        if (!due[i]) continue;
        if (*due[i] - now <= Clock::duration::zero()) {
            seen[i] = ChildWait::Late;
            late = true;
            continue;
        }
        // Rounded up: a wait that ends before the due would only wait again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due[i] - now);
        // With longest at 100 ms and dues 40.2 and 250 ms away, wait goes from 100 to 41 and stays
        // there.
        wait = wait ? std::min(*wait, left) : left;
    }
    // Returns without polling, so the other children stay Waiting here even if they have bytes
    // ready.
    if (late) return true;
    std::vector<pollfd> polled(fds.size());
    for (size_t i = 0; i < fds.size(); ++i) polled[i] = {fds[i], POLLIN, 0};
    const int waitMs = wait ? static_cast<int>(std::min<int64_t>(wait->count(), INT_MAX)) : -1;
    // An interrupted poll returns true with every entry Waiting; on false, errno holds the reason.
    if (::poll(polled.data(), polled.size(), waitMs) < 0) return errno == EINTR;
    for (size_t i = 0; i < fds.size(); ++i) {
        // Any event counts, a hang-up included, so a dead child is found by the read that follows.
        if (polled[i].revents != 0) seen[i] = ChildWait::Readable;
    }
    return true;
}

ChildRead read_from_child(int fd, std::string &input) {
    char buffer[1 << 16];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        input.append(buffer, static_cast<size_t>(got));
        return ChildRead::Bytes;
    }
    if (got < 0 && errno == EINTR) return ChildRead::Interrupted;
    // End of stream and read errors other than EINTR both count as the child's end.
    return ChildRead::Ended;
}

int end_child(ChildProcess &child, bool kill) {
    int status = 0;
    // A signal that ends the process waits until the child is reaped.
    const SignalsHeld held;
    if (child.fd >= 0) ::close(child.fd);
    child.fd = -1;
    if (child.pid > 0) {
        // Without kill, waitpid blocks until the child ends by itself.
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
