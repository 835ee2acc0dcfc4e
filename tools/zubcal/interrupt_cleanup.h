// What a lot run leaves behind when it is interrupted (Ctrl-C, SIGTERM, a
// closed hang-up line, a closed pipe), undone by the signal handler itself.
//
// The run keeps a small fixed registry of what it has made: worker
// processes, hidden temporary outputs and the folder of the workers' device
// roots. A handled signal kills and reaps every worker, unlinks every
// temporary output, removes the folder, and then ends the process by the
// same signal with its default action, so that the shell sees 130, 143, 129
// or 141. The final outputs are never touched: they take their name only
// when the run has finished.
//
// The handler uses nothing but system calls and the registry's fixed
// storage, so it is safe wherever the signal lands. Worker processes never
// run it: they go back to the default actions as they start.
#pragma once

#include <signal.h>
#include <sys/types.h>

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

// Holds back the handled signals for a scope: around a step that makes
// something and registers it, so that no signal finds it made but not yet
// registered, and around starting a worker.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
    // Lets them through before the scope ends: in a new worker, which never
    // leaves the scope it was started in.
    void release();

  private:
    sigset_t previous_;
};

// In a newly started worker, with the signals held: default actions, so a
// signal never runs the parent's cleanup in a worker.
void restore_default_signal_actions();

// The registry. A path too long for it, or one more than it holds, is not
// registered: the run goes on, and an interruption may then leave it behind.
// Every call is meant for the process that runs the handler.
void register_worker(pid_t pid);
void forget_worker(pid_t pid);
// Returns the slot to forget, or -1.
int register_temporary_file(const char *path);
void forget_temporary_file(int slot);
int register_run_folder(const char *path);
void forget_run_folder(int slot);
// Whether a progress bar is on the terminal line, to be taken off.
void note_progress_bar_shown(bool shown);

}  // namespace zubcal::tool
