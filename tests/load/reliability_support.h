// What a manufacturing decode leaves behind, in a form that survives a trip
// through a pipe, so a decode run in a child process (a private mount
// namespace) compares with one run here.
#pragma once

#include <zub_cal/eeprom_library_apis.h>
#include <zub_cal_host/load/log_capture.h>
#include <zub_cal_host/load/plugin.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zubcal::test {

// A sealed image that every decoder of `kind` accepts.
std::vector<uint8_t> good_image(PluginKind kind);

// The manufacturing slot's record, status word and log lines, and the
// status record after it.
struct MnfOutcome {
    MnfData record;
    CalStatus status;
    std::vector<LogLine> lines;
};

// Loads `kind` afresh (the debug property is read then), runs its
// manufacturing slot once on `image` with a record full of 0x5A.
MnfOutcome run_mnf(PluginKind kind, const std::vector<uint8_t> &image);

std::string serialize(const MnfOutcome &outcome);
MnfOutcome deserialize(const std::string &text);

// Runs `work` in a child process and returns what it wrote to its pipe;
// nullopt when the child failed to report.
std::optional<std::string> run_in_child(const std::function<std::string()> &work);

// Mounts `dir` read-only over itself in a private mount namespace of the
// calling process. Returns why it could not, or an empty string.
std::string remount_read_only(const std::string &dir);

// "P function message" for each line, for whole-vector comparison.
std::vector<std::string> summary(const std::vector<LogLine> &lines);

// The lines of `lines` whose function is `function`, or not.
std::vector<LogLine> only(const std::vector<LogLine> &lines, const std::string &function);
std::vector<LogLine> without(const std::vector<LogLine> &lines, const std::string &function);

// The dump routine of `kind` and the files its manufacturing decoder writes
// in debug mode, in order.
const char *dump_routine(PluginKind kind);
std::vector<std::string> debug_dump_files(PluginKind kind);

}  // namespace zubcal::test
