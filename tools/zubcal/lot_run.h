// The decoding loop of the lot commands (batch, report): every input
// decoded in worker processes, each by a plug-in brought back to its
// just-loaded state, and what each worker sends back handed on in the order
// of the inputs, with a progress bar on a terminal.
#pragma once

#include <zub_cal_host/load/fresh_plugin.h>

#include <CLI/CLI.hpp>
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

// The options every lot command (batch, report) takes.
struct LotOptions {
    std::vector<std::string> globs;  // --glob
    int jobs = 1;                    // -j, --jobs
    bool reload = false;             // --reload
    std::string plugin;              // --plugin
    double timeout = 0;              // --timeout

    LotRunSetup setup() const;
};

// Adds -j, --reload, --glob and --plugin, in that order; `reloadHelp` tells
// --reload in the command's words. --timeout is added apart, after the
// command's own options, where its help has it.
void add_lot_options(CLI::App &cmd, LotOptions &options, const std::string &reloadHelp);
void add_lot_timeout_option(CLI::App &cmd, LotOptions &options);

// The steps of one run; `input` is an index into its inputs.
struct LotRunSteps {
    // In a worker: one input's message.
    std::function<std::string(size_t input, WorkerDecoder &decoder)> work;
    // In the calling process: the message of an input that was not decoded
    // (its problem, a crash, a time-out), in the form work() gives.
    std::function<std::string(size_t input, const std::string &error)> errorMessage;
    // In the calling process, in input order: one input's message; returns
    // whether the image counts as OK (the bar counts those that do not).
    std::function<bool(size_t input, std::string_view message)> take;
};

// Runs every input through `steps`, with a bar on `progress` when given;
// throws Error when the workers cannot be started.
void run_lot(const std::vector<Input> &inputs, const LotRunSetup &setup, const LotRunSteps &steps,
             ProgressBar *progress);

}  // namespace zubcal::tool
