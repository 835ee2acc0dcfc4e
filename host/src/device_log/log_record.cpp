#include "zub_cal_host/device_log/log_record.h"

#include <zub_cal_host/load/log_capture.h>

#include <charconv>
#include <chrono>

namespace zubcal {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Seconds of a calendar time. A capture without the year counts from a
// common year's start: days follow one another across every month's end,
// and only New Year goes back (the reader allows for that).
double calendar_seconds(long year, long month, long day, long hour, long minute, long second) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(static_cast<int>(year == 0 ? 2001 : year)),
                              std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    const long days = static_cast<long>(sys_days(date).time_since_epoch().count());
    return static_cast<double>(((days * 24 + hour) * 60 + minute) * 60 + second);
}

void skip_spaces(std::string_view &s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
}

// Exactly `count` digits as a number.
bool take_fixed(std::string_view &s, size_t count, long &value) {
    // `s` moves only on success, though `value` may already hold a part. With a count of 2,
    // "07-15" gives 7 and leaves "-15".
    if (s.size() < count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!is_digit(s[i])) return false;
        value = value * 10 + (s[i] - '0');
    }
    s.remove_prefix(count);
    return true;
}

// One or more digits.
bool take_number(std::string_view &s, long &value, size_t *digits = nullptr) {
    size_t n = 0;
    while (n < s.size() && is_digit(s[n])) ++n;
    // Eighteen digits fit a 64-bit long, so the conversion needs no overflow test there. A longer
    // run is refused whole rather than cut.
    if (n == 0 || n > 18) return false;
    std::from_chars(s.data(), s.data() + n, value);
    if (digits != nullptr) *digits = n;
    s.remove_prefix(n);
    return true;
}

bool take_char(std::string_view &s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// ".fff" or ".ffffff" as a fraction of a second.
bool take_fraction(std::string_view &s, double &fraction) {
    long value = 0;
    size_t digits = 0;
    if (!take_char(s, '.') || !take_number(s, value, &digits)) return false;
    double scale = 1;
    // The scale comes from the number of digits, because leading zeros are lost in the value:
    // ".045" is 45 over 1000, while ".45" is 45 over 100.
    for (size_t i = 0; i < digits; ++i) scale *= 10;
    fraction = static_cast<double>(value) / scale;
    return true;
}

// The time at the front of `s`, in any of its forms: "MM-DD hh:mm:ss.fff",
// "YYYY-MM-DD hh:mm:ss.fff" (year), six fraction digits (usec), seconds
// since the epoch or boot "sssss.fff" (epoch, monotonic), each optionally
// followed by a zone "+hhmm" (zone).
bool take_time(std::string_view &s, double &seconds) {
    std::string_view t = s;
    skip_spaces(t);
    long first = 0;
    size_t digits = 0;
    if (!take_number(t, first, &digits)) return false;
    double fraction = 0;
    if (!t.empty() && t.front() == '.') {
        if (!take_fraction(t, fraction)) return false;
        seconds = static_cast<double>(first) + fraction;
    } else {
        long year = 0, month = first, day = 0, hour = 0, minute = 0, second = 0;
        if (digits == 4) {
            year = first;
            if (!take_char(t, '-') || !take_fixed(t, 2, month)) return false;
        } else if (digits != 2) {
            return false;
        }
        if (!take_char(t, '-') || !take_fixed(t, 2, day) || !take_char(t, ' ') ||
            !take_fixed(t, 2, hour) || !take_char(t, ':') || !take_fixed(t, 2, minute) ||
            !take_char(t, ':') || !take_fixed(t, 2, second) || !take_fraction(t, fraction) ||
            month < 1 || month > 12 || day < 1 || day > 31) {
            return false;
        }
        seconds = calendar_seconds(year, month, day, hour, minute, second) + fraction;
    }
    // A zone: " +0000".
    if (t.size() >= 6 && t[0] == ' ' && (t[1] == '+' || t[1] == '-') && is_digit(t[2]) &&
        is_digit(t[5])) {
        t.remove_prefix(6);
    }
    if (t.empty() || t.front() != ' ') return false;
    s = t;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The numbers among words such as "1047:", "root:", " 1234", "5678": the
// last two are the process and thread, anything before them the uid.
void last_two_numbers(std::string_view words, int &pid, int &tid) {
    // A window over the last two numbers: "1047: 1234 5678" ends as {1234, 5678}, and the uid has
    // dropped out.
    long numbers[2] = {-1, -1};
    int count = 0;
    while (!words.empty()) {
        while (!words.empty() && (words.front() == ' ' || words.front() == ':')) {
            words.remove_prefix(1);
        }
        long value = 0;
        if (take_number(words, value)) {
            numbers[0] = numbers[1];
            numbers[1] = value;
            ++count;
        } else {
            // Skips to the next space or colon, so a name such as "root" or a number too long to
            // take cannot hold up the outer loop.
            while (!words.empty() && words.front() != ' ' && words.front() != ':') {
                words.remove_prefix(1);
            }
        }
    }
    // A single number is stored as the process and the thread is left as it was. The brief form
    // depends on this.
    if (count >= 2) {
        pid = static_cast<int>(numbers[0]);
        tid = static_cast<int>(numbers[1]);
    } else if (count == 1) {
        pid = static_cast<int>(numbers[1]);
    }
}

LineKind finish(DeviceLogRecord &out, char letter, std::string_view tag, std::string_view message,
                LineKind kind, bool anyTag = false) {
    out.tag = std::string(tag);
    if (out.tag != kCalLogTag && !anyTag) return LineKind::Other;
    out.priority = priority_from_letter(letter);
    if (out.priority == 0) return LineKind::Garbled;
    out.message = std::string(message);
    return kind;
}

// "TAG P MM-DD hh:mm:ss  PID  TID text", what liblog writes off a device.
bool parse_host_liblog(std::string_view line, DeviceLogRecord &out, LineKind &kind) {
    if (!line.starts_with(kCalLogTag) || line.size() < kCalLogTag.size() + 3 ||
        line[kCalLogTag.size()] != ' ' || line[kCalLogTag.size() + 2] != ' ') {
        return false;
    }
    const char letter = line[kCalLogTag.size() + 1];
    std::string_view rest = line.substr(kCalLogTag.size() + 3);
    long month = 0, day = 0, hour = 0, minute = 0, second = 0, pid = 0, tid = 0;
    const std::string_view timeStart = rest;
    if (!take_fixed(rest, 2, month) || !take_char(rest, '-') || !take_fixed(rest, 2, day) ||
        !take_char(rest, ' ') || !take_fixed(rest, 2, hour) || !take_char(rest, ':') ||
        !take_fixed(rest, 2, minute) || !take_char(rest, ':') || !take_fixed(rest, 2, second)) {
        return false;
    }
    out.time = std::string(timeStart.substr(0, timeStart.size() - rest.size()));
    out.seconds = calendar_seconds(0, month, day, hour, minute, second);
    skip_spaces(rest);
    if (!take_number(rest, pid)) return false;
    skip_spaces(rest);
    if (!take_number(rest, tid) || !take_char(rest, ' ')) return false;
    out.pid = static_cast<int>(pid);
    out.tid = static_cast<int>(tid);
    kind = finish(out, letter, kCalLogTag, rest, LineKind::Record);
    return true;
}

// "[ TIME [UID:] PID: TID P/TAG ]"
LineKind parse_long_header(std::string_view line, DeviceLogRecord &out, bool anyTag) {
    std::string_view rest = line.substr(1);
    const std::string_view timeStart = rest;
    if (!take_time(rest, out.seconds)) return LineKind::Garbled;
    out.time = std::string(trim(timeStart.substr(0, timeStart.size() - rest.size())));
    const size_t slash = rest.find('/');
    const size_t close = rest.rfind(']');
    if (slash == std::string_view::npos || slash < 2 || close == std::string_view::npos ||
        close < slash || rest[slash - 2] != ' ') {
        return LineKind::Garbled;
    }
    last_two_numbers(rest.substr(0, slash - 2), out.pid, out.tid);
    return finish(out, rest[slash - 1], trim(rest.substr(slash + 1, close - slash - 1)), {},
                  LineKind::LongHeader, anyTag);
}

// A line that carries our tag where a header would: one that fits no form is
// then one of ours, cut or damaged, rather than another tag's message (a
// long-form message line, say) that mentions it.
bool tag_in_head(std::string_view line) {
    for (size_t at = line.find(kCalLogTag); at != std::string_view::npos;
         at = line.find(kCalLogTag, at + 1)) {
        if (at > 0 && line[at - 1] == '/') return true;
        std::string_view after = line.substr(at + kCalLogTag.size());
        // logcat pads short tags with spaces, so the colon or bracket may not follow the tag
        // directly.
        skip_spaces(after);
        if (at > 0 && line[at - 1] == ' ' && (after.starts_with(':') || after.starts_with('('))) {
            return true;
        }
    }
    return false;
}

LineKind parse_line(std::string_view line, DeviceLogRecord &out, bool anyTag) {
    if (!anyTag && line.find(kCalLogTag) == std::string_view::npos) return LineKind::Other;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out = DeviceLogRecord{};
    LineKind kind = LineKind::Other;
    if (parse_host_liblog(line, out, kind)) return kind;
    if (line.starts_with("[ ")) return parse_long_header(line, out, anyTag);

    std::string_view rest = line;
    const std::string_view timeStart = rest;
    if (take_time(rest, out.seconds)) {
        out.time = std::string(trim(timeStart.substr(0, timeStart.size() - rest.size())));
    }
    skip_spaces(rest);
    // brief and time: "P/TAG ( [UID:] PID): text"
    if (rest.size() > 2 && rest[1] == '/') {
        const size_t open = rest.find('(');
        const size_t close = rest.find("): ");
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            return LineKind::Garbled;
        }
        int unused = -1;
        last_two_numbers(rest.substr(open + 1, close - open - 1), unused, out.pid);
        if (out.pid == -1) out.pid = unused;
        return finish(out, rest[0], trim(rest.substr(2, open - 2)), rest.substr(close + 3),
                      LineKind::Record, anyTag);
    }
    if (out.time.empty()) return tag_in_head(line) ? LineKind::Garbled : LineKind::Other;
    // threadtime: "[UID] PID TID P TAG: text", the tag padded to eight. A
    // uid may end in ": " too, so the head is the first that ends in a
    // number, the priority letter and the tag.
    for (size_t colon = rest.find(": "); colon != std::string_view::npos;
         colon = rest.find(": ", colon + 1)) {
        const std::string_view head = trim(rest.substr(0, colon));
        const size_t tagSpace = head.rfind(' ');
        if (tagSpace == std::string_view::npos || tagSpace < 3 || head[tagSpace - 2] != ' ' ||
            !is_digit(head[tagSpace - 3])) {
            continue;
        }
        last_two_numbers(head.substr(0, tagSpace - 2), out.pid, out.tid);
        return finish(out, head[tagSpace - 1], head.substr(tagSpace + 1), rest.substr(colon + 2),
                      LineKind::Record, anyTag);
    }
    return tag_in_head(line) ? LineKind::Garbled : LineKind::Other;
}

}  // namespace

LineKind parse_log_line(std::string_view line, DeviceLogRecord &out) {
    return parse_line(line, out, false);
}

LineKind parse_any_log_line(std::string_view line, DeviceLogRecord &out) {
    return parse_line(line, out, true);
}

bool parse_log_time(std::string_view line, double &seconds) {
    if (line.starts_with("[ ")) line.remove_prefix(2);
    if (take_time(line, seconds)) return true;
    // liblog's own form: "TAG P MM-DD hh:mm:ss PID TID text".
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 3 > line.size() || line[space + 2] != ' ') {
        return false;
    }
    std::string_view rest = line.substr(space + 3);
    long month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!take_fixed(rest, 2, month) || !take_char(rest, '-') || !take_fixed(rest, 2, day) ||
        !take_char(rest, ' ') || !take_fixed(rest, 2, hour) || !take_char(rest, ':') ||
        !take_fixed(rest, 2, minute) || !take_char(rest, ':') || !take_fixed(rest, 2, second) ||
        month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    seconds = calendar_seconds(0, month, day, hour, minute, second);
    return true;
}

// Expects "function:line text", as in "load:42 done", which gives "load", 42 and "done". The
// digits must follow the colon at once and be followed by a space, and `out` is written only after
// both have been found.
bool split_cal_message(std::string_view message, CalMessage &out) {
    const size_t colon = message.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view rest = message.substr(colon + 1);
    long line = 0;
    if (!take_number(rest, line) || !take_char(rest, ' ')) return false;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    out.function = message.substr(0, colon);
    out.sourceLine = static_cast<int>(line);
    out.text = rest;
    return true;
}

}  // namespace zubcal
