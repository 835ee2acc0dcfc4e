#include "lot_run.h"

#include "plugin_option.h"

namespace zubcal::tool {

LotRunSetup LotOptions::setup() const {
    return {jobs, timeout, reload ? PluginRenewal::Reload : PluginRenewal::RestoreState};
}

void add_lot_options(CLI::App &cmd, LotOptions &options, const std::string &reloadHelp) {
    options.jobs = default_jobs();
    cmd.add_option("-j,--jobs", options.jobs,
                   "Worker processes decoding images at once (default: one per core)")
        ->capture_default_str()
        ->check(CLI::Range(1, kMaxJobs));
    cmd.add_flag("--reload", options.reload, reloadHelp);
    add_glob_option(cmd, options.globs);
    cmd.add_option("--plugin", options.plugin, plugin_option_help());
}

void add_lot_timeout_option(CLI::App &cmd, LotOptions &options) {
    options.timeout = kDefaultTimeoutSeconds;
    add_timeout_option(cmd, options.timeout);
}

void run_lot(const std::vector<Input> &inputs, const LotRunSetup &setup, const LotRunSteps &steps,
             ProgressBar *progress) {
    // Stays empty without a bar, and is passed on either way.
    LotProgress tell;
    if (progress != nullptr) {
        tell = [progress](size_t finished, size_t notOk) {
            progress->update(finished, std::to_string(notOk) + " not OK");
        };
    }
    zubcal::run_lot(inputs, setup, steps, tell);
}

}  // namespace zubcal::tool
