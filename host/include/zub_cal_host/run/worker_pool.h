// Runs work items in a few long-lived worker processes.
//
// A worker redirects its standard error and sets process-wide environment
// variables (the private device root), and a plug-in that crashes must not
// take the whole run with it: each worker is a child process of its own.
// Workers are started once per job rather than once per item, so what an
// item needs that does not change between items (device root, loaded
// libraries, buffers) is set up once per worker.
#pragma once

#include <zub_cal_host/run/child_process.h>

#include <cstddef>
#include <functional>
#include <string>

namespace zubcal {

struct WorkerOutcome {
    std::string output;     // what the item's work returned
    bool crashed = false;   // the worker died by a signal or failed on this item
    std::string why;        // "killed by signal 11 (Segmentation fault)", "timed out after 10 s"
    bool timedOut = false;  // the item ran past the time limit and its worker was killed
};

using WorkFn = std::function<std::string(size_t)>;

// Called in the calling process between waits, at least every tenth of a
// second and after a signal has interrupted a wait: a front end that takes
// interruptions as exceptions throws from it, and the run stops with every
// worker killed and reaped.
using WorkerPoll = std::function<void()>;

// Starts up to `jobs` worker processes. Each calls make_worker() once and
// then the work function it returned for the items it takes, one at a time,
// from a counter the workers share; the work function is destroyed before
// the worker exits. done(i, outcome) is called in the calling process for
// every i below `count`, in the order the items finish. A worker that dies
// on an item reports that item as crashed and is replaced by a fresh one.
// An item still running `timeoutSeconds` after it began (0: no limit) has
// its worker killed and is reported as crashed and timed out. Workers die
// with the calling process, however it ends, and are killed and reaped when
// `done` or `poll` throws.
// Throws std::runtime_error when a worker cannot be started.
void run_in_workers(size_t count, int jobs, const std::function<WorkFn()> &make_worker,
                    const std::function<void(size_t, WorkerOutcome)> &done,
                    double timeoutSeconds = 0, const WorkerPoll &poll = {});

}  // namespace zubcal
