#include "worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zubcal::tool {
namespace {

struct Child {
    size_t item;
    pid_t pid;
    int fd;
    std::string output;
};

void write_all(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

Child start(size_t item, const std::function<std::string(size_t)> &work) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::close(fds[0]);
        int status = 0;
        try {
            write_all(fds[1], work(item));
        } catch (...) {
            status = 1;
        }
        ::close(fds[1]);
        // No exit handlers and no stdio flush: they belong to the parent.
        ::_exit(status);
    }
    ::close(fds[1]);
    return {item, pid, fds[0], {}};
}

WorkerOutcome finish(Child &child) {
    ::close(child.fd);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    WorkerOutcome outcome{std::move(child.output), false, {}};
    if (WIFSIGNALED(status)) {
        outcome.crashed = true;
        outcome.why = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                      strsignal(WTERMSIG(status)) + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.crashed = true;
        outcome.why = "worker failed";
    }
    return outcome;
}

}  // namespace

void run_in_workers(size_t count, int jobs, const std::function<std::string(size_t)> &work,
                    const std::function<void(size_t, WorkerOutcome)> &done) {
    std::vector<Child> running;
    size_t next = 0;
    jobs = jobs < 1 ? 1 : jobs;
    while (next < count || !running.empty()) {
        while (next < count && running.size() < static_cast<size_t>(jobs)) {
            running.push_back(start(next++, work));
        }
        std::vector<pollfd> fds;
        for (const auto &child : running) {
            fds.push_back({child.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(running[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                running[i].output.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            const size_t item = running[i].item;
            WorkerOutcome outcome = finish(running[i]);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            done(item, std::move(outcome));
        }
    }
}

}  // namespace zubcal::tool
