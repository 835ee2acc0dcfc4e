// What a decode in a child process shares with its caller, for a front end
// that must outlive the plug-in (the tool's single-image commands, the
// Python package through DecodeWorker): one that crashes or never returns
// costs the caller an exception, not the process.
#pragma once

#include <zub_cal_host/load/error.h>

#include <filesystem>
#include <string>

namespace zubcal {

// A temporary folder for a child's own temporary files (its device root, a
// plug-in's private copy), removed by the calling process however the child
// ended: a child that crashed or was killed cannot clean up after itself.
class ChildTempDir {
  public:
    ChildTempDir();  // throws Error
    ~ChildTempDir();
    ChildTempDir(const ChildTempDir &) = delete;
    ChildTempDir &operator=(const ChildTempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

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

}  // namespace zubcal
