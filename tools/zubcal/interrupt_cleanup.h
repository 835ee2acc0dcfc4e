// What a lot run leaves behind when it is interrupted (Ctrl-C, SIGTERM, a
// closed hang-up line, a closed pipe), undone by the signal handler itself.
//
// A handled signal removes everything the run registered (see
// zub_cal_host/run/run_registry.h): kills and reaps every worker, unlinks
// every temporary output, removes the folder of device roots; takes the
// progress bar off the terminal line, and then ends the process by the same
// signal with its default action, so that the shell sees 130, 143, 129 or
// 141. The final outputs are never touched: they take their name only when
// the run has finished.
//
// Worker processes never run the handler: they go back to the default
// actions as they start.
#pragma once

#include <zub_cal_host/run/run_registry.h>

namespace zubcal::tool {

// Handles SIGINT, SIGTERM, SIGHUP and SIGPIPE for the lifetime of the
// object; the previous actions come back with its end.
class InterruptCleanup {
  public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup &) = delete;
    InterruptCleanup &operator=(const InterruptCleanup &) = delete;
};

// Whether a progress bar is on the terminal line, to be taken off.
void note_progress_bar_shown(bool shown);

}  // namespace zubcal::tool
