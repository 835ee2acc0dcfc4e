// Writing log records the way `adb logcat` prints them, in each of its forms:
// the inverse of parse_log_line(), for making captures of known content.
#pragma once

#include <zub_cal_host/device_log/log_record.h>

#include <string>

namespace zubcal {

// The -v modifiers that change how the time or the ids look.
struct LogStyle {
    LogFormat format = LogFormat::Threadtime;
    bool year = false;   // "2026-12-18 00:33:48.123"
    bool usec = false;   // six fraction digits
    bool epoch = false;  // seconds since the epoch, "1797554028.123"
    int uid = -1;        // printed before the process when >= 0 (uid)
    bool color = false;  // each line in its priority's ANSI colour (color)
};

// The time of `epochSeconds` (UTC) as the style prints it.
std::string log_time_text(double epochSeconds, const LogStyle &style);

// One record, its time from `epochSeconds`; ends with a newline (long form:
// header, message and the blank line after it).
std::string render_log_record(const DeviceLogRecord &record, double epochSeconds,
                              const LogStyle &style);

}  // namespace zubcal
