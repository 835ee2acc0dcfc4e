// One way to start a child process of this one, talk to it, time it out and
// reap it: the batch workers (worker_pool.h), the Python package's decode
// process (decode_process.h) and, through the pool, the tool's decode of one
// image in a child. A plug-in that crashes or never returns takes its child
// with it, never the caller.
//
// A child never outlives its caller, however the caller ends (kill -9
// included): it gets SIGTERM when the thread that started it ends
// (PR_SET_PDEATHSIG), and is gone at once should the caller have died
// before it asked for that. A child that made something of its own (a
// device root, a folder) removes it from its SIGTERM handler; the caller
// removes what it made for the child (run folders, owned folders) when it
// reaps it, and a later run removes what a caller killed with -9 left
// (owned_folder.h).
#pragma once

#include <sys/types.h>
#include <zub_cal_host/run/run_registry.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zubcal {

// The child's end of its connection, and nothing else of the caller's but
// the standard streams, is open in it: a descriptor of another child held
// open here would never report that child's end.
inline constexpr int kChildConnection = 3;

struct ChildProcess {
    pid_t pid = -1;
    int fd = -1;  // the caller's end of the connection, a stream socket
};

// Starts `child` in a new process connected to this one, and registers it
// for an interruption (run_registry.h). `held` holds the run-ending signals
// over the start, and the child lets them through once their actions are
// the defaults; `prepare`, in the child before it asks to die with its
// caller, sets up what a SIGTERM must find ready (a handler that removes
// what the child makes). `child` gets kChildConnection and returns the
// exit status, with which the child ends at once: no exit handlers and no
// stdio flush, which are the caller's. `what` names the child in a failure
// to start it ("a worker": "cannot start a worker: ..."), thrown as
// std::runtime_error.
ChildProcess start_child(std::string_view what, SignalsHeld &held,
                         const std::function<void()> &prepare,
                         const std::function<int(int connection)> &child);

// When a child's answer is due; none: it may take as long as it takes.
// steady_clock is CLOCK_MONOTONIC, one clock for every process of the
// machine, so a child may say when it began.
using AnswerDue = std::optional<std::chrono::steady_clock::time_point>;

// What a wait found on one child's connection.
enum class ChildWait {
    Waiting,   // nothing yet, and the answer is not late
    Readable,  // bytes of the answer, or the child's end: read_from_child says which
    Late,      // the answer is due and has not come: the caller kills the child
};

// Waits on the children's connections `fds` until one is readable, the
// answer due on one (`due`, one per connection) is late, or `longest` has
// passed (none: no limit but the dues), and says in `seen` (one per
// connection) what it found. A late answer is told at once, before any
// wait and whatever the connection holds: the caller kills that child,
// and what it sent before stays to be read until its end. An interrupted
// wait returns with nothing seen, so that the caller looks at what
// interrupted it. False when the connections cannot be waited on (errno
// says why).
//
// The dues are the caller's to give, as only the caller knows what an
// answer is: the decode process has one per request; a batch worker
// answers many items, and its due is its current item's, which the worker
// keeps in memory shared with the caller (worker_pool.cpp). So the pool
// asks again at least every tenth of a second (`longest`) to see an item a
// worker began since.
bool wait_for_children(std::span<const int> fds, std::span<const AnswerDue> due,
                       std::optional<std::chrono::milliseconds> longest, std::span<ChildWait> seen);

// What read_from_child found on a readable connection.
enum class ChildRead {
    Bytes,        // appended to the input
    Interrupted,  // nothing read: wait again
    Ended,        // the child has closed its end, done or dead: end_child reaps it
};

// Reads what has come on a child's connection `fd`, appending it to `input`.
ChildRead read_from_child(int fd, std::string &input);

// Closes the caller's end, waits for the child to end and forgets it; its
// wait status. With `kill`, kills it first.
int end_child(ChildProcess &child, bool kill);

// A child's end as the messages give it: "killed by signal 11
// (Segmentation fault)", else "worker failed".
std::string ended_why(int waitStatus);

// "10 s", "0.5 s": a time limit as the messages give it.
std::string seconds_text(double seconds);

}  // namespace zubcal
