// zubcal batch in Python: the lot runner of the host library (the tool's own
// worker pool), with the GIL released while the workers decode, Ctrl-C
// taken as KeyboardInterrupt and progress told to a Python callable.
#include <dirent.h>
#include <pybind11/functional.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/run/lot_session.h>
#include <zub_cal_host/run/row_message.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "bindings.h"
#include "lot_run_result.h"

namespace zubcal::python {
namespace {

// The progress callable is told at most this often, and at the end.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

void refuse_input(int errnum, const std::string &path) {
    raise_os_error(errnum, py::module_::import("os").attr("fsdecode")(py::bytes(path)));
}

// As the tool's run: a named file that cannot be read (missing,
// unreadable) is a row that says why and the run goes on, but a named
// folder that cannot be listed stops it, and so does a call none of whose
// named inputs can be read, which could give no lot: each raised as
// os.scandir() or open() would raise it (the first of them for the call).
void require_a_readable_input(const std::vector<std::string> &paths) {
    std::optional<std::pair<int, const std::string *>> firstUnread;
    bool anyRead = false;
    for (const std::string &path : paths) {
        struct stat st {};
        int problem = 0;
        if (::stat(path.c_str(), &st) != 0) {
            problem = errno;
        } else if (S_ISDIR(st.st_mode)) {
            DIR *folder = ::opendir(path.c_str());
            if (folder == nullptr) refuse_input(errno, path);
            ::closedir(folder);
        } else if (::access(path.c_str(), R_OK) != 0) {
            problem = errno;
        }
        if (problem == 0) {
            anyRead = true;
        } else if (!firstUnread) {
            firstUnread.emplace(problem, &path);
        }
    }
    if (!anyRead && firstUnread) refuse_input(firstUnread->first, *firstUnread->second);
}

std::shared_ptr<LotResult> run_batch(const std::vector<std::string> &paths,
                                     const py::object &jobsArgument, const py::object &plugin,
                                     const py::object &offset, const py::object &length,
                                     const std::vector<std::string> &globs,
                                     const py::object &timeoutArgument,
                                     const py::object &reloadArgument, const py::object &progress) {
    const DecodeOptions options = decode_options(plugin, offset, length);
    const int jobs = jobs_argument(jobsArgument);
    const double timeout = timeout_argument(timeoutArgument);
    const bool reload = flag_argument(reloadArgument, "reload");
    require_a_readable_input(paths);
    auto lot = new_lot_result();
    LotResult *held = lot.get();
    const LotSelection selection{image_size_limit(options), globs, {}};
    {
        py::gil_scoped_release unlocked;
        lot->inputs = collect_inputs(paths, selection);
        require_an_image_size(paths, lot->inputs, selection, options);
    }
    const std::vector<Input> &inputs = lot->inputs;
    lot->rows.reserve(inputs.size());

    LotSessionSteps steps;
    steps.part = [](const ImageRow &row) { return row_text(row, RowFormat::Typed); };
    steps.take = [held](size_t, const LotSessionRow &taken) -> std::optional<bool> {
        ImageRow row;
        if (!read_typed_row(taken.part, row)) return std::nullopt;
        held->rows.push_back(std::move(row));
        held->stats.add(taken.image);
        return taken.image.ok || taken.image.noImageSize;
    };
    auto lastTold = std::chrono::steady_clock::time_point{};
    LotProgress tell;
    if (!progress.is_none()) {
        tell = [&](size_t finished, size_t notOk) {
            const auto now = std::chrono::steady_clock::now();
            if (finished < inputs.size() && now - lastTold < kProgressEvery) return;
            lastTold = now;
            py::gil_scoped_acquire locked;
            progress(finished, inputs.size(), notOk);
        };
    }
    // Ctrl-C reaches Python's handler, which only notes it: it is looked at
    // here between waits, and KeyboardInterrupt unwinds the run, which
    // kills and reaps its workers and removes their folder.
    const WorkerPoll poll = [] {
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
    // A row's error says what to do in the tool's words, as the tool's rows
    // do: the rows are one form whichever front end made them.
    DecodeOptions rowOptions = options;
    rowOptions.words = ChoiceWords::Options;
    const LotRunSetup setup{jobs, timeout,
                            reload ? PluginRenewal::Reload : PluginRenewal::RestoreState};
    {
        py::gil_scoped_release unlocked;
        run_lot_session(inputs, {rowOptions, setup, false, tell, poll}, steps);
    }
    summarize(*lot);
    return lot;
}

}  // namespace

void bind_batch(py::module_ &m) {
    m.def("_batch", &run_batch, py::arg("inputs"), py::arg("jobs"), py::arg("plugin"),
          py::arg("offset"), py::arg("length"), py::arg("glob"), py::arg("timeout"),
          py::arg("reload"), py::arg("progress"),
          "The lot run behind zubcal.batch: the typed rows and the lot statistics.");
}

}  // namespace zubcal::python
