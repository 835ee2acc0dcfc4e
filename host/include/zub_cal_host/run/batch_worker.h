// The decoding side of one batch worker process: everything a decode needs
// that does not change between images is set up once per worker.
//
// - One private device root and property file for the worker's lifetime (on
//   a memory file system when the machine has one), named in the worker's
//   environment once. Batch rows carry no dump files, so the root has no
//   dump folder and the plug-ins' dump opens fail at once.
// - Rows carry no log lines, so the plug-ins' log output is dropped rather
//   than captured and parsed: liblog's minimum priority is set above every
//   line, and the worker's standard error goes to /dev/null.
// - liblog stays loaded, so a plug-in load maps and relocates the plug-in
//   alone.
// - Plug-ins are loaded once per worker, each from a private copy, and
//   brought back to their just-loaded state before every image (see
//   zub_cal_host/load/fresh_plugin.h): by writing their writable data back, or,
//   when asked, by unloading and loading them again. Either way each image
//   meets a fresh instance: status words, debug flag and OTP page choice as
//   a first load leaves them.
// - One guarded image buffer: the image's last byte sits against an
//   inaccessible page, and the decoder sees it through a read-only view.
//
// Changes process-wide state (environment, standard error): made only in a
// worker process.
#pragma once

#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/fresh_plugin.h>
#include <zub_cal_host/load/guarded_image.h>

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace zubcal {

// Where a worker's device root goes, a memory file system: the user's own
// runtime folder when the session has one, else the shared /dev/shm, else
// the temporary folder. A decode rewrites a dump file there on every image.
std::filesystem::path device_root_parent();

// The folder that holds the workers' device roots for one run, made by the
// process that starts the workers and removed with everything in it when
// the run ends: a worker killed for a crash or a hang cannot clean up after
// itself.
class RunFolder {
  public:
    RunFolder();  // throws Error
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
    int registrySlot_ = -1;  // for an interruption
};

class BatchWorker {
  public:
    // The device root is made in `rootParent` (a RunFolder's path), or in
    // the memory file system or temporary folder when it is empty.
    explicit BatchWorker(PluginRenewal renewal = PluginRenewal::RestoreState,
                         const std::filesystem::path &rootParent = {});
    ~BatchWorker();
    BatchWorker(const BatchWorker &) = delete;
    BatchWorker &operator=(const BatchWorker &) = delete;

    // Reads a whole image file of at most `maxSize` bytes into the
    // decoder's buffer, judging what it opened first (see
    // read_image_file_into): a walk may hand over a listed file unexamined.
    // Throws Error naming the file. The bytes stay valid until the
    // next read.
    std::span<const uint8_t> read(const std::string &file, size_t maxSize);

    // Decodes `image`; throws Error as decode_image does. No log lines
    // and no dump files in the result.
    DecodeResult decode(std::span<const uint8_t> image, const DecodeOptions &options);

  private:
    PluginRenewal renewal_;
    std::filesystem::path root_;
    std::vector<uint8_t> fileBytes_;
    std::map<std::filesystem::path, FreshPlugin> plugins_;
    // The plug-in each image size chose, when the options name none: a lot
    // holds one or two sizes, and choosing builds paths and compares them.
    struct Choice {
        std::filesystem::path file;
        std::string name;
        FreshPlugin *plugin;
    };
    std::map<uint32_t, Choice> chosenBySize_;
    GuardedImageBuffer buffer_;
};

}  // namespace zubcal
