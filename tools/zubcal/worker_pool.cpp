/*
 * Spreads the indexes below a count over forked worker processes and passes their results to a
 * callback in the parent. Each worker takes its next index from a counter in shared memory, so
 * quicker workers do more, and sends rows back through its own pipe. The parent polls the pipes
 * and cuts the bytes into frames. When a worker fails, the parent reports the item still recorded
 * in its slot as crashed and forks a replacement if indexes are left.
 */
#include "worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zubcal::tool {
namespace {

// Marks a slot with no item in hand. Real indexes are below count, so they cannot equal SIZE_MAX.
constexpr size_t kNoItem = SIZE_MAX;
// A worker that cannot set itself up exits with this status.
constexpr int kSetupFailed = 3;

// Shared between the parent and every worker: the next item to take, and
// the item each worker holds, so that a worker's death is charged to it.
struct Shared {
    // Runs past count, since each worker that finds nothing left has still added 1; compare it
    // with < or >=, not ==.
    std::atomic<size_t> next;
    std::atomic<size_t> holding[1];  // one per worker slot, `jobs` in all
};

struct Worker {
    size_t slot;
    pid_t pid;
    int fd;
    std::string input;  // bytes read, not yet whole frames
};

// Rows come in one per item, thousands a second. Waking for each would cost
// the workers' cores a context switch per row; after a read, the parent
// lets the next rows gather this long (far less than a pipe's worth).
constexpr auto kGatherPause = std::chrono::microseconds(500);

// Each row travels as: item index (8 bytes), length (4 bytes), the row.
struct FrameHeader {
    // Packing keeps padding out of the stream: the header is 12 bytes, so the row "abc" travels as
    // 15.
    uint64_t item;
    uint32_t length;
} __attribute__((packed));

// A pipe may accept only part of a large frame, so this loops until the rest is written; a call
// interrupted by a signal is retried.
bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void worker_main(size_t count, size_t slot, Shared *shared, int fd,
                              const std::function<WorkFn()> &make_worker) {
    int status = 0;
    {
        // Sits in an inner block so that its destructor runs before _exit(), which would skip it.
        WorkFn work;
        try {
            work = make_worker();
        } catch (...) {
            ::_exit(kSetupFailed);
        }
        std::string frame;
        for (;;) {
            // The atomic add gives each index to a single worker, with no lock and no message to
            // the parent.
            const size_t item = shared->next.fetch_add(1);
            if (item >= count) {
                break;
            }
            // Recorded before the work starts and cleared only once the whole row is in the pipe,
            // so a crash in between leaves the item on record for the parent.
            shared->holding[slot].store(item);
            std::string row;
            try {
                row = work(item);
            } catch (...) {
                // The slot keeps its item here and on a failed write, so the parent can charge it.
                status = 1;
                break;
            }
            const FrameHeader header{item, static_cast<uint32_t>(row.size())};
            frame.assign(reinterpret_cast<const char *>(&header), sizeof header);
            frame += row;
            if (!write_all(fd, frame.data(), frame.size())) {
                status = 1;
                break;
            }
            shared->holding[slot].store(kNoItem);
        }
    }
    ::close(fd);
    // No exit handlers and no stdio flush: they belong to the parent.
    ::_exit(status);
}

Worker start(size_t count, size_t slot, Shared *shared, const std::vector<Worker> &running,
             const std::function<WorkFn()> &make_worker) {
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs the work may launch; one that outlived the worker
    // would hold the write end open and delay end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    shared->holding[slot].store(kNoItem);
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The fork copies the read ends of the other workers' pipes; left open here, they would
        // keep those pipes from breaking when the parent goes away.
        for (const auto &other : running) {
            ::close(other.fd);
        }
        worker_main(count, slot, shared, fds[1], make_worker);
    }
    ::close(fds[1]);
    // With the parent's copy of the write end closed, the child's exit shows up as end of file on
    // fds[0].
    return {slot, pid, fds[0], {}};
}

// Hands every whole frame in `worker.input` to done().
void take_frames(Worker &worker, const std::function<void(size_t, WorkerOutcome)> &done) {
    // Reads need not end on a frame boundary. With 40 bytes waiting and a first row of 20, one
    // frame of 32 is handed on and the other 8, too few for a header, stay for the next read.
    size_t at = 0;
    while (worker.input.size() - at >= sizeof(FrameHeader)) {
        FrameHeader header;
        std::memcpy(&header, worker.input.data() + at, sizeof header);
        if (worker.input.size() - at - sizeof header < header.length) {
            break;
        }
        done(static_cast<size_t>(header.item),
             {worker.input.substr(at + sizeof header, header.length), false, {}});
        at += sizeof header + header.length;
    }
    worker.input.erase(0, at);
}

}  // namespace

void run_in_workers(size_t count, int jobs, const std::function<WorkFn()> &make_worker,
                    const std::function<void(size_t, WorkerOutcome)> &done) {
    if (count == 0) {
        return;
    }
    jobs = jobs < 1 ? 1 : jobs;
    // Eight jobs for three items start three workers, as the rest would find nothing to do.
    const size_t slots = std::min(static_cast<size_t>(jobs), count);
    // holding is declared with one element but used with one per slot, so the mapping has to be
    // larger than Shared itself.
    const size_t sharedSize = sizeof(Shared) + slots * sizeof(std::atomic<size_t>);
    void *mapping =
        ::mmap(nullptr, sharedSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::runtime_error(std::string("cannot share memory with workers: ") +
                                 std::strerror(errno));
    }
    struct Unmap {
        void *p;
        size_t n;
        ~Unmap() { ::munmap(p, n); }
    } unmap{mapping, sharedSize};
    auto *shared = new (mapping) Shared{};
    for (size_t s = 0; s < slots; ++s) {
        new (&shared->holding[s]) std::atomic<size_t>(kNoItem);
    }

    std::vector<Worker> running;
    for (size_t s = 0; s < slots; ++s) {
        running.push_back(start(count, s, shared, running, make_worker));
    }
    std::vector<char> buffer(1 << 16);
    while (!running.empty()) {
        std::vector<pollfd> fds;
        for (const auto &worker : running) {
            fds.push_back({worker.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        bool gathered = false;
        // Goes backwards because a finished worker is erased and its replacement appended: entries
        // below i still match fds[i].
        for (size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) {
                continue;
            }
            Worker &worker = running[i];
            // A hang-up can be signalled with rows still in the pipe. read() returns those first
            // and 0 only when the pipe is empty, so rows sent before an exit still arrive.
            const ssize_t n = ::read(worker.fd, buffer.data(), buffer.size());
            if (n > 0) {
                worker.input.append(buffer.data(), static_cast<size_t>(n));
                take_frames(worker, done);
                gathered = true;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // The worker has closed its end: it is done or dead.
            ::close(worker.fd);
            int status = 0;
            while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
            // Both values are read before erase(), which makes the worker reference stale, and
            // before start(), which resets the slot to kNoItem.
            const size_t slot = worker.slot;
            const size_t held = shared->holding[slot].load();
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (WIFEXITED(status) && WEXITSTATUS(status) == kSetupFailed) {
                // A replacement would run the same set-up and might fail again without end, so the
                // whole run stops.
                throw std::runtime_error("a worker could not set itself up");
            }
            // Status 0 means the worker ran out of indexes, so its slot is retired.
            if (clean) {
                continue;
            }
            if (held != kNoItem) {
                WorkerOutcome outcome{{}, true, "worker failed"};
                if (WIFSIGNALED(status)) {
                    outcome.why = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                  strsignal(WTERMSIG(status)) + ")";
                }
                done(held, std::move(outcome));
            }
            // The counter is already past the failed item, so the replacement goes on with new
            // ones and does not retry it.
            if (shared->next.load() < count) {
                running.push_back(start(count, slot, shared, running, make_worker));
            }
        }
        if (gathered) {
            std::this_thread::sleep_for(kGatherPause);
        }
    }
}

}  // namespace zubcal::tool
