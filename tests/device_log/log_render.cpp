/*
 * Turns a log record and a time into the text logcat prints for it, in one of five layouts.
 * render_log_record has render_plain build the uncoloured text, with the time from log_time_text,
 * and adds colour codes afterwards if the style asks for them, so the layouts need not deal with
 * colour. No state is kept between calls.
 */
#include "log_render.h"

#include <zub_cal_host/load/log_capture.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace zubcal {

std::string log_time_text(double epochSeconds, const LogStyle &style) {
    double whole = std::floor(epochSeconds);
    const double fraction = epochSeconds - whole;
    const long perSecond = style.usec ? 1000000 : 1000;
    long digits = std::lround(fraction * static_cast<double>(perSecond));
    // A fraction that rounds up to a whole second is the next second's start.
    if (digits == perSecond) {
        // In milliseconds 12.9996 gives 1000 digits and prints as 13.000; in microseconds it stays
        // 12.999600.
        whole += 1;
        digits = 0;
    }
    char text[64];
    // The epoch form returns before the calendar date is built, so the year setting has no effect
    // on it.
    if (style.epoch) {
        std::snprintf(text, sizeof text, style.usec ? "%5lld.%06ld" : "%5lld.%03ld",
                      static_cast<long long>(whole), digits);
        return text;
    }
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, style.year ? "%Y-%m-%d %H:%M:%S" : "%m-%d %H:%M:%S", &tm);
    std::snprintf(text, sizeof text, style.usec ? "%s.%06ld" : "%s.%03ld", date, digits);
    return text;
}

namespace {

std::string render_plain(const DeviceLogRecord &r, double epochSeconds, const LogStyle &style) {
    const std::string time = log_time_text(epochSeconds, style);
    const char letter = priority_letter(r.priority);
    std::string uid;
    // Stays empty without a uid, so the layouts can print it unconditionally; 1047 becomes " 1047
    // ", bringing its own separating space.
    if (style.uid >= 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%5d ", style.uid);
        uid = text;
    }
    char head[256];
    switch (style.format) {
        case LogFormat::Threadtime:
            std::snprintf(head, sizeof head, "%s %s%5d %5d %c %-8s: ", time.c_str(), uid.c_str(),
                          r.pid, r.tid, letter, r.tag.c_str());
            return head + r.message + "\n";
        case LogFormat::Brief:
            std::snprintf(head, sizeof head, "%c/%-8s(%s%5d): ", letter, r.tag.c_str(), uid.c_str(),
                          r.pid);
            return head + r.message + "\n";
        case LogFormat::Time:
            std::snprintf(head, sizeof head, "%s %c/%-8s(%s%5d): ", time.c_str(), letter,
                          r.tag.c_str(), uid.c_str(), r.pid);
            return head + r.message + "\n";
        case LogFormat::Long:
            std::snprintf(head, sizeof head, "[ %s %s%5d:%5d %c/%-8s ]\n", time.c_str(),
                          uid.c_str(), r.pid, r.tid, letter, r.tag.c_str());
            return head + r.message + "\n\n";
        case LogFormat::HostLiblog: {
            const std::string day = log_time_text(epochSeconds, LogStyle{});
            // This layout ignores the style's time settings and its uid: the first 14 characters
            // of "12-18 00:33:48.123" leave "12-18 00:33:48", without the fraction.
            std::snprintf(head, sizeof head, "%s %c %s %5d %5d ", r.tag.c_str(), letter,
                          day.substr(0, 14).c_str(), r.pid, r.tid);
            return head + r.message + "\n";
        }
    }
    return {};
}

// logcat's colour for each priority: the 256-colour foreground it sets
// before a line and resets after it.
int priority_color(int priority) {
    switch (priority) {
        case 3:
            return 75;
        case 4:
            return 40;
        case 5:
            return 166;
        default:
            // Priorities above 6 share its colour; 0 stands for no colour and covers those below
            // 3.
            return priority >= 6 ? 196 : 0;
    }
}

}  // namespace

std::string render_log_record(const DeviceLogRecord &r, double epochSeconds,
                              const LogStyle &style) {
    std::string plain = render_plain(r, epochSeconds, style);
    const int color = priority_color(r.priority);
    if (!style.color || color == 0) return plain;
    // Every printed line of the record is coloured, up to its newline.
    std::string out;
    const std::string on = "\x1b[38;5;" + std::to_string(color) + "m";
    size_t at = 0;
    while (at < plain.size()) {
        // Relies on render_plain ending its text with a newline: a failed find would give npos,
        // and npos + 1 wraps to 0 and starts the loop over.
        const size_t newline = plain.find('\n', at);
        const std::string_view line(plain.data() + at, newline - at);
        // The blank line that closes the long form stays a bare newline, without colour codes.
        out += line.empty() ? std::string() : on + std::string(line) + "\x1b[0m";
        out += '\n';
        at = newline + 1;
    }
    return out;
}

}  // namespace zubcal
