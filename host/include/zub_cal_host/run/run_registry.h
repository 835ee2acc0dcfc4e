// What a lot run has made and must not leave behind when the process is
// interrupted: worker processes, hidden temporary outputs and the folder of
// the workers' device roots.
//
// The run keeps them in a small fixed registry that a signal handler may read
// (zubcal's own, see its interrupt cleanup): remove_registered() kills and
// reaps every worker, unlinks every temporary output and removes the folder,
// using nothing but system calls and the registry's fixed storage, so it is
// safe wherever a signal lands. A front end that turns an interruption into
// an exception instead (the Python package) needs none of it: the run's own
// destructors end the workers and remove the folder as the exception passes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <span>

namespace zubcal {

// The signals that end a run: SIGINT, SIGTERM, SIGHUP and SIGPIPE.
std::span<const int> run_ending_signals();
sigset_t run_ending_signal_set();

// Holds back the run-ending signals for a scope: around a step that makes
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

// In a newly started worker, with the signals held: the default action for
// every run-ending signal the parent handles, so a signal never runs the
// parent's handler in a worker. One the parent ignores stays ignored.
void restore_default_signal_actions();

// The registry. A path too long for it, or one more than it holds, is not
// registered: the run goes on, and an interruption may then leave it behind.
void register_worker(pid_t pid);
void forget_worker(pid_t pid);
// Returns the slot to forget, or -1.
int register_temporary_file(const char *path);
void forget_temporary_file(int slot);
int register_run_folder(const char *path);
void forget_run_folder(int slot);

// Removes the folder `path` and everything in it, by system calls alone, so
// async-signal-safe: for a process that must clean up from a signal
// handler. Returns whether it is gone.
bool remove_folder_tree(const char *path);

// Kills and reaps every registered worker, unlinks every temporary file and
// removes every run folder; async-signal-safe.
void remove_registered();

}  // namespace zubcal
