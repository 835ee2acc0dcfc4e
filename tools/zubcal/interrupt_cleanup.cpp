#include "interrupt_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iterator>

namespace zubcal::tool {
namespace {

constexpr size_t kHandledCount = 4;
struct sigaction previousActions[kHandledCount];
bool installed[kHandledCount];
std::atomic<bool> progressBarShown;

void on_signal(int sig) {
    remove_registered();
    if (progressBarShown.load()) {
        static const char kClearLine[] = "\r\033[K";
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kClearLine, 4);
    }
    // End as the signal would have ended the process: it is held while
    // this handler runs, so it is delivered, with its default action, once
    // it is let through.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(sig, &defaultAction, nullptr);
    ::raise(sig);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::_exit(128 + sig);
}

}  // namespace

InterruptCleanup::InterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_mask = run_ending_signal_set();
    const auto handled = run_ending_signals();
    static_assert(std::size(previousActions) == kHandledCount);
    for (size_t i = 0; i < handled.size() && i < kHandledCount; ++i) {
        // A signal the process was started ignoring stays ignored: nohup's
        // SIGHUP, a background job's SIGINT.
        ::sigaction(handled[i], nullptr, &previousActions[i]);
        installed[i] = previousActions[i].sa_handler != SIG_IGN;
        if (installed[i]) ::sigaction(handled[i], &action, nullptr);
    }
}

InterruptCleanup::~InterruptCleanup() {
    const auto handled = run_ending_signals();
    for (size_t i = 0; i < handled.size() && i < kHandledCount; ++i) {
        if (installed[i]) ::sigaction(handled[i], &previousActions[i], nullptr);
        installed[i] = false;
    }
}

void note_progress_bar_shown(bool shown) { progressBarShown.store(shown); }

}  // namespace zubcal::tool
