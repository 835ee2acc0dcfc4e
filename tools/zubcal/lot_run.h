// The decoding loop of the lot commands (batch, report): every input
// decoded in worker processes, each by a plug-in brought back to its
// just-loaded state, and what each worker sends back handed on in the order
// of the inputs, with a progress bar on a terminal.
#pragma once

#include <zub_cal_host/load/fresh_plugin.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lot_inputs.h"
#include "progress_bar.h"

namespace zubcal::tool {

class WorkerDecoder;

struct LotRunSetup {
    int jobs = 1;
    double timeoutSeconds = 0;
    PluginRenewal renewal = PluginRenewal::RestoreState;
};

struct LotRunSteps {
    // In a worker: one input's message.
    std::function<std::string(const std::string &file, WorkerDecoder &decoder)> work;
    // In the calling process: the message of an input that was not decoded
    // (its problem, a crash, a time-out), in the form work() gives.
    std::function<std::string(const std::string &file, const std::string &error)> errorMessage;
    // In the calling process, in input order: one input's message; returns
    // whether the image counts as OK (the bar counts those that do not).
    std::function<bool(size_t input, std::string_view message)> take;
};

// Runs every input through `steps`; throws ToolError when the workers
// cannot be started.
void run_lot(const std::vector<Input> &inputs, const LotRunSetup &setup, const LotRunSteps &steps,
             ProgressBar &progress);

}  // namespace zubcal::tool
