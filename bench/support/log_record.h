// Recording the plug-ins' log calls and issuing them again.
//
// A decode's log lines are part of its required work: the benchmarks and the
// instruction count compare a decode with the same lines issued alone, with
// the same priority, tag, format and argument values. The bench programs
// define __android_log_print themselves (and export it), so the calls of a
// loaded plug-in land here first and go on to liblog unchanged; while a
// recording is open each call is also kept, its arguments read by the
// conversions of its format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zubcal::bench {

// One argument, by the class its conversion reads: 'i' int (also %u, %x, %c),
// 'z' a 64-bit integer (%zu, %ld, %p), 'f' double, 's' text.
struct LogArg {
    char kind = 'i';
    long long integer = 0;
    double real = 0;
    std::string text;
};

struct LogCall {
    int priority = 0;
    std::string tag;
    std::string format;
    std::vector<LogArg> args;

    // The argument classes in order, e.g. "siiiii" for the CRC line.
    std::string signature() const;
    // The issuing routine: the first argument of every line of the plug-ins.
    std::string function() const;
};

// Issues one recorded call through __android_log_print.
using LogReplayFn = int (*)(const LogCall &);

// The replay routine for the call's signature; throws std::runtime_error
// naming a signature that has no routine yet.
LogReplayFn log_replay_for(const LogCall &call);

// Records every log call while alive; calls still reach liblog.
class LogRecording {
  public:
    LogRecording();
    ~LogRecording();
    LogRecording(const LogRecording &) = delete;
    LogRecording &operator=(const LogRecording &) = delete;

    // Ends the recording and returns the calls in order.
    std::vector<LogCall> calls();

  private:
    bool open_ = true;
};

// While alive, liblog formats every line as usual and hands it to a logger
// that drops it, in place of its stderr logger. The lines cost what they
// cost a plug-in, without the stand-in sink's time stamp and process ids,
// whose formatting varies with the clock and the process id.
class DiscardedLog {
  public:
    DiscardedLog();
    ~DiscardedLog();
    DiscardedLog(const DiscardedLog &) = delete;
    DiscardedLog &operator=(const DiscardedLog &) = delete;
};

template <class F>
std::vector<LogCall> record_log(F &&call) {
    LogRecording recording;
    std::forward<F>(call)();
    return recording.calls();
}

}  // namespace zubcal::bench
