/*
 * Collects what is logged through liblog and turns it into LogLine entries. There are two ways in:
 * LogCapture points standard error at a private file and reads that back, while record_log()
 * installs a logger that appends to a string in the same layout. Both end in
 * parse_liblog_output(), which finds entry headers, joins continuation lines and splits each text.
 * LogSilencer uses the same redirection to discard output. Standard error belongs to the whole
 * process, so nested captures and silencers must end in reverse order.
 */
#include "zub_cal_host/load/log_capture.h"

#include <android/log.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace zubcal {
namespace {

// The index of a letter is its priority number: V is 2, D is 3 and so on to F at 7. The two
// question marks fill the numbers without a letter.
constexpr std::string_view kPriorityLetters = "??VDIWEF";

// The cast matters because isdigit is undefined for negative values, which a plain char above 127
// can have.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Consumes `count` digits from the front of `s`.
bool take_digits(std::string_view &s, size_t count) {
    if (s.size() < count) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!is_digit(s[i])) {
            return false;
        }
    }
    s.remove_prefix(count);
    return true;
}

bool take_char(std::string_view &s, char c) {
    if (s.empty() || s.front() != c) {
        return false;
    }
    s.remove_prefix(1);
    return true;
}

// Spaces then at least one digit (a padded PID or TID).
bool take_padded_number(std::string_view &s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    size_t n = 0;
    while (n < s.size() && is_digit(s[n])) {
        ++n;
    }
    if (n == 0) {
        return false;
    }
    s.remove_prefix(n);
    return true;
}

// Parses an entry header; on success fills tag and priority and leaves the text.
bool parse_header(std::string_view line, LogLine &out, std::string_view &text) {
    // Expects the form "Tag D 01-01 00:00:00     0     0 text", in which the tag ends at the first
    // space. The take_ helpers eat from a local view, and out and text are set only once the whole
    // header has matched, so a failed attempt leaves both untouched.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) {
        return false;
    }
    std::string_view rest = line.substr(space + 1);
    if (rest.size() < 2 || rest[1] != ' ') {
        return false;
    }
    const int priority = priority_from_letter(rest[0]);
    if (priority == 0) {
        return false;
    }
    rest.remove_prefix(2);
    // MM-DD hh:mm:ss
    if (!take_digits(rest, 2) || !take_char(rest, '-') || !take_digits(rest, 2) ||
        !take_char(rest, ' ') || !take_digits(rest, 2) || !take_char(rest, ':') ||
        !take_digits(rest, 2) || !take_char(rest, ':') || !take_digits(rest, 2) ||
        !take_char(rest, ' ') || !take_padded_number(rest) || !take_padded_number(rest) ||
        !take_char(rest, ' ')) {
        return false;
    }
    out.tag = std::string(line.substr(0, space));
    out.priority = priority;
    text = rest;
    return true;
}

// Splits "function:line message" into its parts.
void split_text(LogLine &entry) {
    const std::string &t = entry.text;
    const size_t colon = t.find(':');
    if (colon == std::string::npos) {
        entry.message = t;
        return;
    }
    size_t end = colon + 1;
    while (end < t.size() && is_digit(t[end])) {
        ++end;
    }
    if (end == colon + 1) {
        entry.message = t;
        return;
    }
    entry.function = t.substr(0, colon);
    entry.sourceLine = std::stoi(t.substr(colon + 1, end - colon - 1));
    entry.message = end < t.size() && t[end] == ' ' ? t.substr(end + 1) : t.substr(end);
}

int redirect_stderr_to(int fd) {
    // Flushed before the switch, so text still buffered goes where it was meant to go. The
    // returned descriptor is the only way back and belongs to the caller, who hands it to
    // restore_stderr().
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
        throw std::runtime_error("cannot redirect standard error");
    }
    return saved;
}

void restore_stderr(int saved) {
    // Whatever is still buffered belongs to the redirected output and has to reach it before the
    // old descriptor returns.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}

// What the recorder has taken since recorded_log() last ran, in the form
// liblog's standard-error logger writes (its time stamp, process and thread
// left at zero), so that parse_liblog_output reads it as it reads a capture.
std::string &recorded_text() {
    static std::string text;
    return text;
}

void record_line(const __android_logger_data *data, const char *message) {
    std::string &text = recorded_text();
    text += data->tag != nullptr ? data->tag : "nullptr";
    text += ' ';
    text += priority_letter(data->priority);
    // The fixed date and the zeros are there to satisfy parse_header(), which rejects a line
    // without a time stamp and two numbers.
    text += " 01-01 00:00:00     0     0 ";
    if (data->file != nullptr) {
        text += data->file;
        text += ':';
        text += std::to_string(data->line);
        text += "] ";
    }
    text += message;
    text += '\n';
}

}  // namespace

// Entries then go to record_line() instead of standard error, so a LogCapture does not see them.
void record_log() { __android_log_set_logger(record_line); }

// Hands over each entry once. The lines own copies of their text, so the string can be cleared.
std::vector<LogLine> recorded_log() {
    std::vector<LogLine> lines = parse_liblog_output(recorded_text());
    recorded_text().clear();
    return lines;
}

int priority_from_letter(char letter) {
    // The search starts at 2 so that a "?" is not found among the fillers. Zero stands for no
    // known priority.
    const size_t at = kPriorityLetters.find(letter, 2);
    return at == std::string_view::npos ? 0 : static_cast<int>(at);
}

char priority_letter(int priority) {
    return priority >= 2 && priority <= 7 ? kPriorityLetters[priority] : '?';
}

std::vector<LogLine> parse_liblog_output(std::string_view output) {
    std::vector<LogLine> lines;
    // Every entry ends in a newline of liblog's own; drop the last one so that
    // a message ending in "\n" keeps it.
    if (!output.empty() && output.back() == '\n') {
        output.remove_suffix(1);
    }
    if (output.empty()) {
        return lines;
    }
    size_t start = 0;
    // The bound includes the size itself, so an empty last piece still counts. After the final
    // newline is dropped, "one\n\n" is "one\n", whose pieces "one" and "" join again to "one\n".
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        const std::string_view line = output.substr(start, end - start);
        LogLine entry;
        std::string_view text;
        if (parse_header(line, entry, text)) {
            entry.text = std::string(text);
            // A line without a header continues the message before it. Lines ahead of the first
            // header belong to no entry and are dropped.
            lines.push_back(std::move(entry));
        } else if (!lines.empty()) {
            lines.back().text += '\n';
            lines.back().text += line;
        }
        start = end + 1;
    }
    // Done last, when the continuation lines are joined, so that the message holds all of them.
    for (auto &entry : lines) {
        split_text(entry);
    }
    return lines;
}

LogCapture::LogCapture() {
    sink_ = memfd_create("zub_cal_log", MFD_CLOEXEC);
    if (sink_ < 0) {
        std::FILE *tmp = std::tmpfile();
        // The duplicate keeps the unnamed temporary file alive after fclose, which closes only the
        // stream's own descriptor.
        sink_ = tmp != nullptr ? ::dup(fileno(tmp)) : -1;
        if (tmp != nullptr) {
            std::fclose(tmp);
        }
    }
    if (sink_ < 0) {
        throw std::runtime_error("cannot create a log capture file");
    }
    savedStderr_ = redirect_stderr_to(sink_);
}

LogCapture::~LogCapture() { finish(); }

// Puts standard error back and returns everything captured. The restore comes first because its
// flush may still add to the sink. Both descriptors are then marked as gone, so a second call,
// such as the destructor's, does nothing and returns an empty string.
std::string LogCapture::finish() {
    std::string out;
    if (savedStderr_ >= 0) {
        restore_stderr(savedStderr_);
        savedStderr_ = -1;
    }
    if (sink_ >= 0) {
        const off_t size = ::lseek(sink_, 0, SEEK_END);
        if (size > 0) {
            out.resize(static_cast<size_t>(size));
            // Reads from position 0 regardless of the file position, which lseek has just moved to
            // the end.
            ssize_t got = ::pread(sink_, out.data(), out.size(), 0);
            out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        ::close(sink_);
        sink_ = -1;
    }
    return out;
}

std::vector<LogLine> LogCapture::lines() { return parse_liblog_output(finish()); }

// Descriptor 2 keeps /dev/null open by itself once redirected, so the descriptor opened here can
// be closed at once.
LogSilencer::LogSilencer() {
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) {
        throw std::runtime_error("cannot open /dev/null");
    }
    savedStderr_ = redirect_stderr_to(devNull);
    ::close(devNull);
}

LogSilencer::~LogSilencer() { restore_stderr(savedStderr_); }

}  // namespace zubcal
