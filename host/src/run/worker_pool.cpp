#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zub_cal_host/core/fd_io.h>
#include <zub_cal_host/core/wire.h>
#include <zub_cal_host/run/child_process.h>
#include <zub_cal_host/run/run_registry.h>
#include <zub_cal_host/run/worker_pool.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zubcal {
namespace {

constexpr size_t kNoItem = SIZE_MAX;
// A worker that cannot set itself up exits with this status.
constexpr int kSetupFailed = 3;

// A hung item is noticed within this much of its time limit, whenever it
// began.
constexpr auto kTimeoutCheckEvery = std::chrono::milliseconds(100);

int64_t monotonic_ns() {
    // CLOCK_MONOTONIC is one clock for every process of the machine.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What one worker slot is doing: the item it holds (so that a worker's death
// is charged to it) and when it began that item.
struct SlotState {
    std::atomic<size_t> item;
    std::atomic<int64_t> sinceNs;
};

// Shared between the parent and every worker: the next item to take, and
// each slot's state.
struct Shared {
    std::atomic<size_t> next;
    SlotState slots[1];  // one per worker slot, `jobs` in all
};

struct Worker {
    size_t slot;
    ChildProcess process;
    std::string input;           // bytes read, not yet whole frames
    size_t killedFor = kNoItem;  // the item that ran out of time, once killed
};

// Rows come in one per item, thousands a second. Waking for each would cost
// the workers' cores a context switch per row; after a read, the parent
// lets the next rows gather this long (far less than a connection's buffer).
constexpr auto kGatherPause = std::chrono::microseconds(500);

// Each item's output travels as its index, then the output as a text.
using ItemIndex = uint64_t;

// A worker's life; its exit status.
int worker_main(size_t count, size_t slot, Shared *shared, int fd,
                const std::function<WorkFn()> &make_worker) {
    int status = 0;
    {
        WorkFn work;
        try {
            work = make_worker();
        } catch (...) {
            return kSetupFailed;
        }
        std::string frame;
        for (;;) {
            const size_t item = shared->next.fetch_add(1);
            if (item >= count) {
                break;
            }
            shared->slots[slot].sinceNs.store(monotonic_ns());
            shared->slots[slot].item.store(item);
            std::string row;
            try {
                row = work(item);
            } catch (...) {
                status = 1;
                break;
            }
            frame.clear();
            WireWriter out(frame);
            out.put(ItemIndex{item});
            out.put(row);
            if (!write_all(fd, frame)) {
                status = 1;
                break;
            }
            shared->slots[slot].item.store(kNoItem);
        }
    }
    return status;
}

Worker start(size_t count, size_t slot, Shared *shared,
             const std::function<WorkFn()> &make_worker) {
    shared->slots[slot].item.store(kNoItem);
    // An interruption finds every worker registered, and none runs the
    // parent's cleanup. A worker ended with the parent by SIGTERM removes
    // what it made (see BatchWorker).
    SignalsHeld held;
    const ChildProcess process = start_child("a worker", held, {}, [&](int fd) {
        return worker_main(count, slot, shared, fd, make_worker);
    });
    return {slot, process, {}};
}

// Closes a worker's end, waits for it (killed first with `kill`) and
// forgets it.
int reap(Worker &worker, bool kill = false) { return end_child(worker.process, kill); }

// The workers still running when the run stops early (an error in the
// calling process) are killed and reaped then, not left to die with it.
struct StopWorkers {
    std::vector<Worker> &running;
    ~StopWorkers() {
        for (auto &worker : running) reap(worker, true);
    }
};

// Hands every whole frame in `worker.input` to done().
void take_frames(Worker &worker, const std::function<void(size_t, WorkerOutcome)> &done) {
    WireReader in(worker.input);
    size_t taken = 0;
    for (;;) {
        ItemIndex item = 0;
        std::string_view output;
        in.get(item);
        in.get(output);
        if (!in.ok()) break;  // the rest is not a whole frame yet
        done(static_cast<size_t>(item), {std::string(output), false, {}});
        taken = worker.input.size() - in.rest().size();
    }
    worker.input.erase(0, taken);
}

// When each running worker's answer is due: its current item's, from when
// the worker began it (none: no limit, no item, or already killed for it),
// with the item that is due then in `dueItems`.
void answers_due(const std::vector<Worker> &running, const Shared *shared, double timeoutSeconds,
                 std::vector<AnswerDue> &due, std::vector<size_t> &dueItems) {
    due.assign(running.size(), std::nullopt);
    dueItems.assign(running.size(), kNoItem);
    if (timeoutSeconds <= 0) {
        return;
    }
    const auto limitNs = static_cast<int64_t>(timeoutSeconds * 1e9);
    for (size_t i = 0; i < running.size(); ++i) {
        const Worker &worker = running[i];
        const size_t item = shared->slots[worker.slot].item.load();
        if (item == kNoItem || worker.killedFor != kNoItem) {
            continue;
        }
        const int64_t sinceNs = shared->slots[worker.slot].sinceNs.load();
        due[i] = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(sinceNs + limitNs));
        dueItems[i] = item;
    }
}

}  // namespace

void run_in_workers(size_t count, int jobs, const std::function<WorkFn()> &make_worker,
                    const std::function<void(size_t, WorkerOutcome)> &done, double timeoutSeconds,
                    const WorkerPoll &poll) {
    if (count == 0) {
        return;
    }
    jobs = jobs < 1 ? 1 : jobs;
    const size_t slots = std::min(static_cast<size_t>(jobs), count);
    const size_t sharedSize = sizeof(Shared) + slots * sizeof(SlotState);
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
        new (&shared->slots[s]) SlotState{kNoItem, 0};
    }

    std::vector<Worker> running;
    const StopWorkers stop{running};
    for (size_t s = 0; s < slots; ++s) {
        running.push_back(start(count, s, shared, make_worker));
    }
    std::vector<int> fds;
    std::vector<AnswerDue> due;
    std::vector<size_t> dueItems;
    std::vector<ChildWait> seen;
    // A worker's due is its current item's, which the parent learns only by
    // looking: with a time limit it looks again at least this often.
    std::optional<std::chrono::milliseconds> longest;
    if (timeoutSeconds > 0 || poll) {
        longest = kTimeoutCheckEvery;
    }
    while (!running.empty()) {
        fds.clear();
        for (const auto &worker : running) {
            fds.push_back(worker.process.fd);
        }
        answers_due(running, shared, timeoutSeconds, due, dueItems);
        seen.resize(running.size());
        if (poll) {
            poll();
        }
        if (!wait_for_children(fds, due, longest, seen)) {
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        bool gathered = false;
        for (size_t i = seen.size(); i-- > 0;) {
            Worker &worker = running[i];
            if (seen[i] == ChildWait::Late) {
                ::kill(worker.process.pid, SIGKILL);
                worker.killedFor = dueItems[i];
                continue;
            }
            if (seen[i] != ChildWait::Readable) {
                continue;
            }
            const ChildRead read = read_from_child(worker.process.fd, worker.input);
            if (read == ChildRead::Bytes) {
                take_frames(worker, done);
                gathered = true;
                continue;
            }
            if (read == ChildRead::Interrupted) {
                continue;
            }
            // The worker has closed its end: it is done or dead.
            const int status = reap(worker);
            const size_t slot = worker.slot;
            const size_t held = shared->slots[slot].item.load();
            const size_t killedFor = worker.killedFor;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (WIFEXITED(status) && WEXITSTATUS(status) == kSetupFailed) {
                throw std::runtime_error("a worker could not set itself up");
            }
            if (clean) {
                continue;
            }
            if (held != kNoItem) {
                WorkerOutcome outcome{{}, true, "worker failed"};
                if (held == killedFor) {
                    outcome.why = "timed out after " + seconds_text(timeoutSeconds);
                    outcome.timedOut = true;
                } else {
                    outcome.why = ended_why(status);
                }
                done(held, std::move(outcome));
            }
            if (shared->next.load() < count) {
                running.push_back(start(count, slot, shared, make_worker));
            }
        }
        if (gathered) {
            std::this_thread::sleep_for(kGatherPause);
        }
    }
}

}  // namespace zubcal
