// One line of a device's system log, read from any of the forms people
// capture it in: `adb logcat -v threadtime` (the default), brief, time and
// long, each with or without the year, uid, usec and epoch modifiers; the
// log sections of a bug report, which are threadtime with uid; and the
// host's own liblog form ("TAG P MM-DD hh:mm:ss PID TID text").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zubcal {

inline constexpr std::string_view kCalLogTag = "ZUB_CAL";

enum class LogFormat { Threadtime, Brief, Time, Long, HostLiblog };

struct DeviceLogRecord {
    std::string time;     // as the capture wrote it; empty in brief
    double seconds = 0;   // the same as a number, for telling runs apart in time
    int pid = -1;         // -1 where the form carries none
    int tid = -1;         // -1 where the form carries none (brief, time)
    int priority = 0;     // 4 info, 5 warning, 6 error
    std::string tag;      // "ZUB_CAL"
    std::string message;  // "function:line text", as the plug-in formatted it
};

// What one line of a capture turned out to be.
enum class LineKind {
    Other,       // another tag, a section header, anything not of ours
    Record,      // a whole record of our tag
    LongHeader,  // the header of a long-form record; its message follows
    Garbled,     // our tag, but cut or damaged: counted, never fatal
};

// Reads one line (without its newline). For a long-form header the record
// is filled but for its message, which is the next line's text.
LineKind parse_log_line(std::string_view line, DeviceLogRecord &out);

// The same for a line of any tag (logd's own "chatty" lines, say): Other
// only where the line fits no form.
LineKind parse_any_log_line(std::string_view line, DeviceLogRecord &out);

// The time at the start of any line of a capture, whatever its tag: false
// for a line that carries none (brief, a section header).
bool parse_log_time(std::string_view line, double &seconds);

// "function:line text" split; false when the message has no such head.
struct CalMessage {
    std::string_view function;
    int sourceLine = 0;
    std::string_view text;  // without the trailing newline some formats end in
};
bool split_cal_message(std::string_view message, CalMessage &out);

}  // namespace zubcal
