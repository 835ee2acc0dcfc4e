// A plug-in instance that every decode finds as a first load leaves it.
//
// The HAL loads a plug-in when it opens a camera, so a decode that stands
// for one camera open needs a just-loaded instance: every status word
// NOT_AVAILABLE, the debug flag off until the entry point reads the
// property, no OTP page chosen. Unloading and loading again gives that, at
// the price of unmapping, mapping and relocating the library each time.
// A plug-in keeps all its state in its writable data (no heap, no open files
// between calls, no constructors), so writing that data back to the bytes
// it held right after loading gives the same instance in well under a
// microsecond. tests/load holds the two ways to each other over
// every refusal path and page case.
#pragma once

#include <zub_cal_host/load/plugin.h>
#include <zub_cal_host/load/plugin_state_snapshot.h>

#include <filesystem>
#include <optional>

namespace zubcal {

enum class PluginRenewal {
    RestoreState,  // write the writable data back to its just-loaded bytes
    Reload,        // unload and load the private copy again
};

class FreshPlugin {
  public:
    // Loads `file`; throws std::runtime_error like Plugin::load.
    FreshPlugin(const std::filesystem::path &file, PluginRenewal renewal);

    // The instance, as just loaded: the first call after construction finds
    // it so already; every later one renews it first. Throws
    // std::runtime_error when a reload fails.
    const Plugin &renew();

    PluginRenewal renewal() const { return renewal_; }

  private:
    PluginRenewal renewal_;
    Plugin plugin_;
    std::optional<PluginStateSnapshot> justLoaded_;
    bool used_ = false;
};

}  // namespace zubcal
