// Capturing what a plug-in logs during a call.
//
// On Linux, liblog writes each line to standard error in logcat's threadtime
// form ("TAG P MM-DD hh:mm:ss  PID  TID text"). A capture points standard
// error at a private in-memory file around the call and parses what came out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zubcal {

struct LogLine {
    int priority = 0;      // 2 verbose .. 7 fatal; 4 info, 5 warning, 6 error
    std::string tag;       // "ZUB_CAL"
    std::string function;  // the routine that issued the line
    int sourceLine = 0;    // its source line
    std::string message;   // the text after "function:line "
    std::string text;      // the whole text, "function:line message"
};

// Parses liblog's stderr output into lines. Text that does not start a new
// entry continues the previous one (a message with an embedded newline).
std::vector<LogLine> parse_liblog_output(std::string_view output);

// Redirects standard error while alive; lines() ends the capture.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Restores standard error and returns what was logged since construction.
    std::vector<LogLine> lines();

  private:
    std::string finish();
    int savedStderr_ = -1;
    int sink_ = -1;
};

template <class F>
std::vector<LogLine> capture_log(F &&call) {
    LogCapture capture;
    std::forward<F>(call)();
    return capture.lines();
}

// Sends standard error to /dev/null while alive (benchmarks, quiet tools).
class LogSilencer {
  public:
    LogSilencer();
    ~LogSilencer();
    LogSilencer(const LogSilencer &) = delete;
    LogSilencer &operator=(const LogSilencer &) = delete;

  private:
    int savedStderr_ = -1;
};

// Takes what is logged from liblog itself rather than from standard error,
// for a process that decodes image after image (a decode worker): liblog
// hands each line to a recorder in this process, with no time stamp, no
// system call and no write per line. The lines are those a LogCapture
// parses from the same calls. record_log() installs the recorder for the
// rest of the process's life; recorded_log() returns and forgets what was
// logged since the last call.
void record_log();
std::vector<LogLine> recorded_log();

// 'I' -> 4 and so on; 0 for an unknown letter.
int priority_from_letter(char letter);
char priority_letter(int priority);

}  // namespace zubcal
