// Runs work items in child processes, a fresh process per item.
//
// A decode redirects the process's standard error (log capture) and sets
// process-wide environment variables (private device root), and a plug-in
// that crashes must not take the whole run with it; one process per item
// gives each decode all three for itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zubcal::tool {

struct WorkerOutcome {
    std::string output;    // what the item's work returned
    bool crashed = false;  // the child died by a signal or exited abnormally
    std::string why;       // "killed by signal 11 (Segmentation fault)"
};

// Calls work(i) in a child for every i below `count`, at most `jobs`
// children at once, and done(i, outcome) in the calling process as each
// child ends (in the order they end).
void run_in_workers(size_t count, int jobs, const std::function<std::string(size_t)> &work,
                    const std::function<void(size_t, WorkerOutcome)> &done);

}  // namespace zubcal::tool
