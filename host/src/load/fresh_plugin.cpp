#include "zub_cal_host/load/fresh_plugin.h"

namespace zubcal {

FreshPlugin::FreshPlugin(const std::filesystem::path &file, PluginRenewal renewal)
    : renewal_(renewal), plugin_(Plugin::load(file)) {
    // Taken before the entry point ever runs, so the debug flag is saved as
    // the loader leaves it.
    if (renewal_ == PluginRenewal::RestoreState) {
        justLoaded_.emplace(plugin_.entry_address());
    }
}

const Plugin &FreshPlugin::renew() {
    if (used_) {
        if (justLoaded_) {
            justLoaded_->restore();
        } else {
            plugin_.reload();
        }
    }
    used_ = true;
    return plugin_;
}

}  // namespace zubcal
