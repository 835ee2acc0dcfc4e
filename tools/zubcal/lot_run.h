// The lot commands' (batch, report) side of the decoding loop: their common
// options, and the run with a progress bar on a terminal. The loop itself
// is the host library's (zub_cal_host/run/lot_run.h).
#pragma once

#include <zub_cal_host/run/lot_run.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "lot_inputs.h"
#include "progress_bar.h"

namespace zubcal::tool {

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

// Runs every input through `steps`, with a bar on `progress` when given;
// throws Error when the workers cannot be started.
void run_lot(const std::vector<Input> &inputs, const LotRunSetup &setup, const LotRunSteps &steps,
             ProgressBar *progress);

}  // namespace zubcal::tool
