// The inputs of a lot command (batch, report): folders walked, every entry
// judged from its metadata, and the number of workers to decode them with.
#pragma once

#include <sys/stat.h>
#include <zub_cal_host/load/decode.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zubcal {

// An output of the run as a walk must know it, to leave it out.
class RunOutput {
  public:
    virtual ~RunOutput() = default;
    // The name given ("-": standard output).
    virtual const std::filesystem::path &target() const = 0;
    // What fstat says of the file being written (st_ino 0 when none is).
    virtual struct stat writing_stat() const = 0;
};

// One input of the run: a file for the workers, or what is wrong with it.
struct Input {
    std::string path;     // as the file system has it: bytes
    std::string problem;  // empty: decode it
};

// What a walk takes and what it leaves out.
struct LotSelection {
    size_t maxSize = 0;  // larger files are inputs with their problem
    // Walked files taken (every one when empty): those matching one of the
    // patterns as fnmatch matches, a pattern without '/' against the file's
    // name, one with '/' against its path below the folder named on the
    // command line ('*' not crossing a '/'). Files named on the command line
    // are always taken; folders are always walked.
    std::vector<std::string> globs;
    // This run's outputs, opened before the walk. Never inputs: neither the
    // files they replace (however named: by device and inode) nor their
    // hidden temporary files, nor ones an interrupted run left beside them.
    std::vector<const RunOutput *> outputs;
};

// Folders expand to every file below them, sorted; anything else is taken
// as a file (a missing one becomes an input with its problem). A folder
// named on the command line that cannot be listed stops the run
// (Error).
std::vector<Input> collect_inputs(const std::vector<std::string> &inputs,
                                  const LotSelection &selection);

// Stops the run before any decode (Error) when no input has the size of
// an image: no file of a size some plug-in takes, or, with a plug-in named,
// none of 1 byte up to the size limit. The message names what was given and
// what was found ("lot: none of the 42 files has the size of an image (dw
// 5351, otp 6027)").
void require_an_image_size(const std::vector<std::string> &named, const std::vector<Input> &inputs,
                           const LotSelection &selection, const DecodeOptions &options);

// One worker per core the process may run on.
int default_jobs();
// The most workers a run may start.
inline constexpr int kMaxJobs = 256;

}  // namespace zubcal
