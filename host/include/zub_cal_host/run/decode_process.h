// Decodes in a long-lived child process, one image at a time, for a front end
// that decodes image after image and must outlive the plug-in (the Python
// package): a plug-in that crashes or never returns costs the caller an
// exception and the child, which the next decode replaces.
//
// The child is started once, not once per image. It loads each plug-in once,
// from a private copy, and brings it back to its just-loaded state before
// every image (see zub_cal_host/load/fresh_plugin.h), so every image still
// meets a fresh instance: status words, debug flag and OTP page choice as a
// first load leaves them. Each request carries its own options (plug-in,
// debug, dump folder) and the caller's working folder.
//
// The child has a folder of its own (its device root and dump folder, a
// plug-in's private copy when memory files are missing). The calling process
// removes it whenever it ends the child, and a child whose caller is gone
// (or whose starting thread has ended) removes it itself: a child killed for
// a crash or a hang cannot clean up after itself.
#pragma once

#include <sys/types.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/run/child_process.h>
#include <zub_cal_host/run/plugin_failures.h>
#include <zub_cal_host/run/worker_pool.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zubcal {

// A decode result as bytes and back, in the form the child sends it: whole
// (records, status, log lines, dump files), for a copy within one build of
// the program (native byte order, no version). read_decode_result is false
// for bytes that are not one result.
std::string decode_result_bytes(const DecodeResult &result);
bool read_decode_result(std::string_view bytes, DecodeResult &result);

class DecodeProcess {
  public:
    DecodeProcess() = default;  // the child starts with the first decode
    ~DecodeProcess();           // stop()
    DecodeProcess(const DecodeProcess &) = delete;
    DecodeProcess &operator=(const DecodeProcess &) = delete;

    // decode_image(image, options) in the child, its result brought back
    // whole (records, status, log lines, dump files). An Error the decode
    // throws is thrown here about `name`, the image as messages name it; a
    // crash throws PluginCrashed, and a decode still running after
    // `timeoutSeconds` (0: no limit) is killed and throws PluginTimedOut.
    // `poll` is called between waits for the answer, at least every tenth of
    // a second and after a signal has interrupted a wait: when it throws, the child is stopped and
    // the exception passes. Called in a process forked from the one that started the child, it lets
    // go of that child and starts one of its own.
    DecodeResult decode(std::span<const uint8_t> image, const DecodeOptions &options,
                        double timeoutSeconds, const std::string &name,
                        const WorkerPoll &poll = {});

    // Kills and reaps the child and removes its folder; the next decode
    // starts another.
    void stop();

    // In a process forked from the one that started the child: lets go of
    // the child without signalling it or touching its folder, both that
    // process's, and closes this process's copy of the connection.
    void forget();

  private:
    // The child's answer to `request`; throws PluginCrashed, PluginTimedOut
    // or, when the child ended because its starting thread did, GoneAway.
    struct GoneAway {};
    std::string ask(const std::string &request, double timeoutSeconds, const std::string &name,
                    const WorkerPoll &poll);
    void start();
    int end_child(bool kill);  // its wait status
    bool still_running();

    ChildProcess child_;
    pid_t owner_ = -1;  // the process that started it
    std::filesystem::path folder_;
    int folderSlot_ = -1;
};

}  // namespace zubcal
