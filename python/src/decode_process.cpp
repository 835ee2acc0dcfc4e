// The package's decode process: one long-lived DecodeProcess for the whole
// interpreter, started by the first decode, stopped at exit. A decode waits
// for it with the GIL released; one thread at a time uses it.
#include <zub_cal_host/run/decode_process.h>

#include <mutex>
#include <utility>

#include "bindings.h"

namespace zubcal::python {
namespace {

struct SharedWorker {
    std::mutex lock;
    DecodeProcess worker;
};

// Never destroyed: stopped by the package's exit handler, and in a forked
// interpreter replaced (see forget_decode_process), where the lock may be
// held by a thread that no longer exists.
SharedWorker *shared = new SharedWorker;

}  // namespace

DecodeResult decode_in_process(std::span<const uint8_t> image, const DecodeOptions &options,
                               double timeout, const std::string &name) {
    // Ctrl-C reaches Python's handler, which only notes it: it is looked at
    // between waits, and KeyboardInterrupt stops the decode and its process.
    const WorkerPoll poll = [] {
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
    py::gil_scoped_release unlocked;
    const std::lock_guard held(shared->lock);
    return shared->worker.decode(image, options, timeout, name, poll);
}

void bind_decode_process(py::module_ &m) {
    m.def(
        "_stop_decoder",
        [] {
            py::gil_scoped_release unlocked;
            const std::lock_guard held(shared->lock);
            shared->worker.stop();
        },
        "Stop the decode process and remove its folder (at exit); the next decode starts "
        "another.");
    m.def(
        "_forget_decoder",
        [] {
            SharedWorker *inherited = std::exchange(shared, new SharedWorker);
            inherited->worker.forget();
        },
        "In a forked interpreter: let go of the parent's decode process, untouched.");
}

}  // namespace zubcal::python
