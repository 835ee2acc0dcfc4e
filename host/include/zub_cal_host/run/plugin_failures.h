// How a decode in a child process fails besides refusing the image, for a
// front end that must outlive the plug-in (the tool's single-image commands,
// the Python package through DecodeProcess): one that crashes or never
// returns costs the caller an exception, not the process.
#pragma once

#include <zub_cal_host/core/error.h>
#include <zub_cal_host/run/child_process.h>

#include <string>

namespace zubcal {

// The plug-in file could not be loaded: "x.so: cannot load: x.so: invalid
// ELF header".
class PluginLoadFailed : public Error {
  public:
    using Error::Error;
};

// The plug-in died in the child: "the plug-in crashed: killed by signal 11
// (Segmentation fault)".
class PluginCrashed : public Error {
  public:
    using Error::Error;
};

// The plug-in had not returned within the time limit: "the plug-in did not
// finish within 10 s".
class PluginTimedOut : public Error {
  public:
    using Error::Error;
};

// The two about the image `name`, in the words every front end gives:
// after `seconds` (seconds_text), and with the child's end as ended_why()
// says it.
inline PluginTimedOut plugin_timed_out(const std::string &name, double seconds) {
    return {name, "the plug-in did not finish within " + seconds_text(seconds)};
}
inline PluginCrashed plugin_crashed(const std::string &name, const std::string &why) {
    return {name, "the plug-in crashed: " + why};
}

}  // namespace zubcal
