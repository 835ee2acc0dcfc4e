// The decoding loop under every lot run (the lot session of lot_session.h,
// and the report's sheets made in workers): every input decoded in worker
// processes, each by a plug-in brought back to its just-loaded state, and
// what each worker sends back handed on in the order of the inputs. It
// knows no rows: what a message holds is its caller's steps' own.
#pragma once

#include <zub_cal_host/load/fresh_plugin.h>
#include <zub_cal_host/run/lot_inputs.h>
#include <zub_cal_host/run/worker_pool.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal {

class BatchWorker;

struct LotRunSetup {
    int jobs = 1;
    double timeoutSeconds = 0;
    PluginRenewal renewal = PluginRenewal::RestoreState;
};

// The steps of one run; `input` is an index into its inputs.
struct LotRunSteps {
    // In a worker: one input's message.
    std::function<std::string(size_t input, BatchWorker &decoder)> work;
    // In the calling process: the message of an input that was not decoded
    // (its problem, a crash, a time-out), in the form work() gives.
    std::function<std::string(size_t input, const std::string &error)> errorMessage;
    // In the calling process, in input order: one input's message; returns
    // whether the image counts as OK (the bar counts those that do not).
    std::function<bool(size_t input, std::string_view message)> take;
};

// How far a run is: inputs finished, and how many of them were not OK.
using LotProgress = std::function<void(size_t finished, size_t notOk)>;

// Runs every input through `steps`, telling `progress` (when given) after
// every input and once at the end, and `poll` (when given, see
// run_in_workers) while it waits; throws Error when the workers cannot be
// started.
void run_lot(const std::vector<Input> &inputs, const LotRunSetup &setup, const LotRunSteps &steps,
             const LotProgress &progress, const WorkerPoll &poll = {});

}  // namespace zubcal
