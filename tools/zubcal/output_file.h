// Output files written whole or not at all: the bytes go to a temporary file
// in the same folder, which takes the final name only once everything is
// written. A run that fails or is interrupted half-way leaves the final name
// as it was and removes the temporary file (see interrupt_cleanup.h); only a
// run killed outright may leave a hidden ".NAME.XXXXXX" file behind.
//
// A name that is not a regular file (/dev/null, a FIFO, a terminal) is
// written directly: renaming over it would replace the device itself. "-"
// is standard output. An existing file is replaced only when the user may
// write it, keeps its owner and mode, and through a symbolic link the
// file the link names is replaced, the link kept.
#pragma once

#include <sys/stat.h>
#include <zub_cal_host/run/lot_inputs.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace zubcal::tool {

class OutputFile : public RunOutput {
  public:
    // Throws Error "FILE: cannot write: REASON".
    explicit OutputFile(std::filesystem::path file);
    // Removes the temporary file unless commit() has run.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Appends; the first write error is kept and reported by commit().
    void write(std::string_view bytes);
    // Where the bytes go until commit(), for writers that open the file
    // themselves (the PNG encoder).
    const std::filesystem::path &writing_path() const { return writing_; }
    // The file the bytes end up in: the name given, or the file its links
    // lead to; "-" for standard output.
    const std::filesystem::path &target() const override { return target_; }
    // What fstat says of the file being written (st_ino 0 once committed),
    // to tell it apart from the run's inputs.
    struct stat writing_stat() const override;
    // Appends what `fill` writes to the stream it is given, for writers that
    // stream their text (the lot statistics).
    void write_stream(const std::function<void(std::ostream &)> &fill);
    // Flushes, checks every write, and gives the file its final name.
    // Throws Error naming the final file and the problem.
    void commit();

  private:
    void prepare_replacing(const struct stat &st);
    void flush();
    [[noreturn]] void fail(int error) const;
    // Closes and removes the temporary file of an output not committed.
    void discard();
    std::filesystem::path file_;
    std::filesystem::path target_;  // file_, or the file its links lead to
    std::filesystem::path writing_;
    std::optional<std::pair<uid_t, gid_t>> owner_;  // of the file replaced
    bool direct_ = false;
    unsigned mode_ = 0;  // permissions the file takes
    bool committed_ = false;
    int fd_ = -1;
    int registrySlot_ = -1;  // the temporary file's, for an interruption
    int error_ = 0;
    std::string buffer_;
};

// A whole file in one go.
void write_whole_file(const std::filesystem::path &file, std::span<const uint8_t> bytes);

// Sends std::cout straight to file descriptor 1 through a buffer that keeps
// the first write error, since stdio forgets why a write failed. Called once,
// first thing in main.
void route_standard_output();

// Flushes standard output and throws Error "standard output: REASON"
// when anything written to it was lost (a full disk, a closed pipe).
void check_standard_output();

}  // namespace zubcal::tool
