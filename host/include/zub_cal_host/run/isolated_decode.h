// One decode in a child process, for a front end that must outlive the
// plug-in: one that crashes or never returns costs the caller an exception,
// not the process. The child has a temporary folder of its own (its device
// root, a plug-in's private copy), removed however it ended.
#pragma once

#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/error.h>

#include <cstdint>
#include <filesystem>
#include <span>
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

// decode_image(image, options) in a child process, its result brought back
// whole (records, status, log lines, dump files). An Error the decode throws
// is thrown here as it was; a crash throws PluginCrashed, and a decode still
// running after `timeoutSeconds` (0: no limit) is killed and throws
// PluginTimedOut, both about `name`, the image as messages name it.
DecodeResult decode_isolated(std::span<const uint8_t> image, const DecodeOptions &options,
                             double timeoutSeconds, const std::string &name);

}  // namespace zubcal
